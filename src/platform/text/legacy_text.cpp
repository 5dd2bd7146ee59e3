#include "platform/text/legacy_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace Text {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// One iconv converter for the current code page, opened on first use.
struct Converter {
  std::mutex lock;
  std::string name = kDefaultCodePage;
  iconv_t cd = kNoConverter;
  bool tried = false;
};

Converter& Shared() {
  static Converter converter;
  return converter;
}

iconv_t Open(const std::string& name) { return iconv_open("UTF-8", name.c_str()); }

void ResetState(iconv_t cd) { iconv(cd, nullptr, nullptr, nullptr, nullptr); }

std::string Decode(iconv_t cd, const char* bytes, size_t size) {
  ResetState(cd);
  std::string utf8;
  utf8.reserve(size * 2);
  char* src = const_cast<char*>(bytes);
  size_t left = size;
  char buf[1024];
  while (left > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    const size_t done = iconv(cd, &src, &left, &dst, &room);
    utf8.append(buf, static_cast<size_t>(dst - buf));
    if (done != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    utf8 += kReplacement;
    if (errno == EINVAL) break;  // a sequence cut off by the end of the bytes
    ++src;                       // one byte that starts no valid sequence
    --left;
    ResetState(cd);
  }
  char* dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  utf8.append(buf, static_cast<size_t>(dst - buf));
  return utf8;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF) holding at least one multi-byte sequence: legacy code pages seldom
// make such runs by chance, while plain ASCII is the same in every one.
bool MultiByteUtf8(const unsigned char* b, size_t size) {
  bool multiByte = false;
  for (size_t i = 0; i < size;) {
    const unsigned char lead = b[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t more;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (size - i <= more || b[i + 1] < low || b[i + 1] > high) return false;
    for (size_t k = 2; k <= more; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
    }
    i += more + 1;
    multiByte = true;
  }
  return multiByte;
}

// Without a converter only ASCII is known for sure.
std::string AsciiOnly(const char* bytes, size_t size) {
  std::string utf8;
  for (size_t i = 0; i < size; ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      utf8 += bytes[i];
    } else {
      utf8 += kReplacement;
    }
  }
  return utf8;
}

}  // namespace

bool SetLegacyCodePage(const QString& name) {
  const std::string wanted = name.toStdString();
  const iconv_t cd = Open(wanted);
  if (cd == kNoConverter) return false;  // the caller says so, with what it does instead
  Converter& c = Shared();
  const std::lock_guard<std::mutex> hold(c.lock);
  if (c.cd != kNoConverter) iconv_close(c.cd);
  c.cd = cd;
  c.name = wanted;
  c.tried = true;
  return true;
}

QString LegacyCodePage() {
  Converter& c = Shared();
  const std::lock_guard<std::mutex> hold(c.lock);
  return QString::fromStdString(c.name);
}

bool IsMultiByteUtf8(const char* bytes, size_t size) {
  return bytes != nullptr && MultiByteUtf8(reinterpret_cast<const unsigned char*>(bytes), size);
}

QString FromLegacy(const char* bytes, size_t size) {
  if (bytes == nullptr || size == 0) return QString();
  if (IsMultiByteUtf8(bytes, size)) {
    return QString::fromUtf8(bytes, static_cast<qsizetype>(size));
  }
  Converter& c = Shared();
  const std::lock_guard<std::mutex> hold(c.lock);
  if (!c.tried) {
    c.tried = true;
    c.cd = Open(c.name);
    if (c.cd == kNoConverter) {
      std::fprintf(stderr, "Text::FromLegacy: no converter for '%s'; only ASCII decodes\n",
                   c.name.c_str());
    }
  }
  const std::string utf8 =
      c.cd == kNoConverter ? AsciiOnly(bytes, size) : Decode(c.cd, bytes, size);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace Text

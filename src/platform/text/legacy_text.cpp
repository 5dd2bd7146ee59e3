#include "platform/text/legacy_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace Text {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The setting, and one iconv converter per code page, opened on first use
// (kNoConverter kept for a page iconv does not know).
struct Shared {
  std::mutex lock;
  std::string setting = kDefaultCodePage;
  std::map<std::string, iconv_t> converters;

  ~Shared() {
    for (const auto& [name, cd] : converters) {
      if (cd != kNoConverter) iconv_close(cd);
    }
  }
};

Shared& State() {
  static Shared shared;
  return shared;
}

iconv_t Open(const std::string& name) { return iconv_open("UTF-8", name.c_str()); }

void ResetState(iconv_t cd) { iconv(cd, nullptr, nullptr, nullptr, nullptr); }

std::string Convert(iconv_t cd, const char* bytes, size_t size) {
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

// The converter of name, opened on first use; the caller holds the lock.
iconv_t ConverterOf(Shared& shared, const std::string& name) {
  auto [at, added] = shared.converters.try_emplace(name, kNoConverter);
  if (added) {
    at->second = Open(name);
    if (at->second == kNoConverter) {
      std::fprintf(stderr, "Text::Decode: no converter for '%s'; only ASCII decodes\n",
                   name.c_str());
    }
  }
  return at->second;
}

bool IsAuto(const QString& name) {
  return name.compare(QLatin1String(kAutoCodePage), Qt::CaseInsensitive) == 0;
}

}  // namespace

bool SetLegacyCodePage(const QString& name) {
  std::string wanted = IsAuto(name) ? kAutoCodePage : name.toStdString();
  Shared& shared = State();
  const std::lock_guard<std::mutex> hold(shared.lock);
  if (wanted != kAutoCodePage) {
    const iconv_t cd = Open(wanted);
    if (cd == kNoConverter) return false;  // the caller says so, with what it does instead
    iconv_close(cd);
  }
  shared.setting = std::move(wanted);
  return true;
}

QString LegacyCodePage() {
  Shared& shared = State();
  const std::lock_guard<std::mutex> hold(shared.lock);
  return QString::fromStdString(shared.setting);
}

bool AutoCodePage() { return LegacyCodePage() == QLatin1String(kAutoCodePage); }

bool IsMultiByteUtf8(const char* bytes, size_t size) {
  return bytes != nullptr && MultiByteUtf8(reinterpret_cast<const unsigned char*>(bytes), size);
}

QString Decode(const SongEncoding& encoding, const char* bytes, size_t size) {
  if (bytes == nullptr || size == 0) return QString();
  if (encoding.utf8Texts && IsMultiByteUtf8(bytes, size)) {
    return QString::fromUtf8(bytes, static_cast<qsizetype>(size));
  }
  Shared& shared = State();
  const std::lock_guard<std::mutex> hold(shared.lock);
  const iconv_t cd = ConverterOf(shared, encoding.codePage.toStdString());
  const std::string utf8 = cd == kNoConverter ? AsciiOnly(bytes, size) : Convert(cd, bytes, size);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace Text

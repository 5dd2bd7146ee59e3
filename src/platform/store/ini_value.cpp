#include "platform/store/ini_value.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <array>
#include <utility>

namespace SettingsStore {

namespace {

constexpr std::array<std::pair<char, char>, 11> kEscapes{{{'a', '\a'},
                                                          {'b', '\b'},
                                                          {'f', '\f'},
                                                          {'n', '\n'},
                                                          {'r', '\r'},
                                                          {'t', '\t'},
                                                          {'v', '\v'},
                                                          {'"', '"'},
                                                          {'?', '?'},
                                                          {'\'', '\''},
                                                          {'\\', '\\'}}};

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  return value < base ? value : -1;
}

// A numeric escape's code point, as many digits as follow; one that names no
// character reads as U+FFFD.
void AppendNumericEscape(QByteArrayView raw, qsizetype& i, int base, QString& out) {
  constexpr char32_t kBeyond = 0x110000;  // held there, so that no digit count overflows
  char32_t code = 0;
  for (int digit; i < raw.size() && (digit = DigitValue(raw[i], base)) >= 0; ++i)
    code = std::min<char32_t>(code * static_cast<char32_t>(base) + static_cast<char32_t>(digit),
                              kBeyond);
  if (code >= kBeyond || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  out += QStringView(QChar::fromUcs4(code));  // not fromUcs4 on a string: it drops a U+FEFF
}

// Reads "\x", "\0".."\7", the letter escapes, and a backslash before a line
// end; any other escaped character is dropped, as QSettings drops it.
void AppendEscape(QByteArrayView raw, qsizetype& i, QString& out) {
  const char c = raw[i++];
  for (const auto& [letter, value] : kEscapes) {
    if (c == letter) {
      out += QLatin1Char(value);
      return;
    }
  }
  if (c == 'x' && i < raw.size() && DigitValue(raw[i], 16) >= 0) {
    AppendNumericEscape(raw, i, 16, out);
  } else if (DigitValue(c, 8) >= 0) {
    --i;
    AppendNumericEscape(raw, i, 8, out);
  }
}

// The value split at unquoted commas, unescaped; spaces around an unquoted
// part are not part of it.
QStringList Unescape(QByteArrayView raw) {
  QStringList parts;
  QString part;
  qsizetype keep = 0;  // part's length that trailing blanks may not cut
  bool quoted = false, partQuoted = false;
  QStringDecoder utf8(QStringDecoder::Utf8);
  const auto endPart = [&] {
    if (!partQuoted)
      while (part.size() > keep && IsBlank(part.back().unicode())) part.chop(1);
    parts.append(part);
    part.clear();
    keep = 0;
    partQuoted = false;
  };
  qsizetype i = 0;
  const auto skipBlanks = [&] {
    while (i < raw.size() && IsBlank(static_cast<uint8_t>(raw[i]))) ++i;
  };
  skipBlanks();
  while (i < raw.size()) {
    const char c = raw[i];
    if (c == '\\') {
      if (++i == raw.size()) break;
      AppendEscape(raw, i, part);
      keep = part.size();
    } else if (c == '"') {
      ++i;
      quoted = !quoted;
      partQuoted = true;
      if (!quoted) skipBlanks();
    } else if (c == ',' && !quoted) {
      ++i;
      endPart();
      skipBlanks();
    } else {
      qsizetype j = i + 1;
      while (j < raw.size() && raw[j] != '\\' && raw[j] != '"' && (quoted || raw[j] != ',')) ++j;
      part += utf8(raw.sliced(i, j - i));
      i = j;
    }
  }
  endPart();
  return parts;
}

// The type markers QSettings writes before values that are not plain texts.
constexpr std::array<QLatin1StringView, 7> kOtherTypes{
    QLatin1StringView("@ByteArray("), QLatin1StringView("@Variant("),
    QLatin1StringView("@DateTime("),  QLatin1StringView("@Rect("),
    QLatin1StringView("@Size("),      QLatin1StringView("@Point("),
    QLatin1StringView("@Invalid(")};
const QLatin1StringView kStringType("@String(");

// Readers (QSettings too) decode each unescaped stretch of a value anew and
// take a U+FEFF at a stretch's start for a byte-order mark, which they drop:
// it is always written escaped.
constexpr char16_t kByteOrderMark = 0xFEFF;

void AppendEscaped(const QString& text, QByteArray& out) {
  bool hexBefore = false;  // a hex digit right after "\xN" would join its number
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    const bool hexDigit = c < 0x80 && DigitValue(static_cast<char>(c), 16) >= 0;
    if (hexBefore && hexDigit) {
      out += "\\x" + QByteArray::number(c, 16);
      continue;
    }
    hexBefore = false;
    const char* letter = nullptr;
    for (const auto& [name, value] : kEscapes)
      if (c == static_cast<char16_t>(value) && c != '?' && c != '\'') letter = &name;
    if (c == 0) {
      out += "\\0";
      hexBefore = true;
    } else if (letter) {
      out += '\\';
      out += *letter;
    } else if (c < 0x20 || c == kByteOrderMark) {
      out += "\\x" + QByteArray::number(c, 16);
      hexBefore = true;
    } else {
      // A surrogate pair is one character: encoded together.
      const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
      out += QStringView(text).sliced(i, length).toUtf8();
      i += length - 1;
    }
  }
}

}  // namespace

std::optional<QString> TextOfValue(QByteArrayView raw) {
  const QStringList parts = Unescape(raw);
  if (parts.size() != 1) return std::nullopt;
  const QString& text = parts.front();
  if (!text.startsWith(u'@')) return text;
  if (text.startsWith(u"@@")) return text.mid(1);
  if (text.endsWith(u')')) {
    if (text.startsWith(kStringType)) return text.sliced(kStringType.size()).chopped(1);
    for (QLatin1StringView type : kOtherTypes)
      if (text.startsWith(type)) return std::nullopt;
  }
  return text;
}

QByteArray ValueOfText(const QString& text) {
  QString marked = text;
  if (text.contains(QChar(0)))
    marked = kStringType + text + u')';
  else if (text.startsWith(u'@'))
    marked = u'@' + text;
  QByteArray out;
  AppendEscaped(marked, out);
  const bool quote = marked.contains(u';') || marked.contains(u',') || marked.contains(u'=') ||
                     marked.startsWith(u' ') || marked.endsWith(u' ');
  return quote ? '"' + out + '"' : out;
}

}  // namespace SettingsStore

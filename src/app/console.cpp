/*
 * Decodes arguments to text and back without losing bytes, escapes text for printing, and writes
 * standard output with its errors reported. The three text functions share one convention: a byte
 * outside valid UTF-8 travels as a lone low surrogate, which IsKeptByte recognises for both
 * EncodeArgument and Printable.
 */
#include "app/console.h"

#include <unistd.h>

#include <QByteArrayView>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace App {
namespace {

constexpr char16_t kKeptByte = 0xDC00;  // U+DC80..U+DCFF: a lone surrogate no UTF-8 decodes to

QString DecodeArgument(QByteArrayView bytes) {
  if (bytes.isValidUtf8()) return QString::fromUtf8(bytes);
  QString text;
  for (qsizetype at = 0; at < bytes.size();) {
    qsizetype length = 1;
    // Looks for the shortest slice of 1 to 4 bytes that is a whole character. If none is found,
    // one byte is kept and decoding resumes at the next: 61 FF 62 becomes a, U+DCFF, b.
    while (length <= 4 && at + length <= bytes.size() && !bytes.sliced(at, length).isValidUtf8())
      ++length;
    if (length <= 4 && at + length <= bytes.size()) {
      text += QString::fromUtf8(bytes.sliced(at, length));
      at += length;
    } else {
      text += QChar(kKeptByte | static_cast<unsigned char>(bytes[at]));
      ++at;
    }
  }
  return text;
}

// A byte DecodeArguments kept: a low surrogate that is not the second half of a pair.
bool IsKeptByte(const QString& text, qsizetype i) {
  const char16_t u = text[i].unicode();
  // Bytes below 0x80 are valid UTF-8 by themselves, so a kept byte is at least 0x80.
  return u >= (kKeptByte | 0x80) && u <= (kKeptByte | 0xFF) &&
         (i == 0 || !text[i - 1].isHighSurrogate());
}

QString Hex(unsigned value, int digits) {
  return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QStringList DecodeArguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(DecodeArgument(QByteArrayView(argv[i])));
  return arguments;
}

QByteArray EncodeArgument(const QString& argument) {
  QByteArray bytes;
  qsizetype from = 0;
  for (qsizetype i = 0; i < argument.size(); ++i) {
    if (!IsKeptByte(argument, i)) continue;
    // toUtf8 would replace a lone surrogate, so the text between kept bytes is converted piece by
    // piece.
    bytes += argument.sliced(from, i - from).toUtf8();
    bytes += static_cast<char>(argument[i].unicode() & 0xFF);
    from = i + 1;
  }
  return bytes + argument.sliced(from).toUtf8();
}

QString Printable(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const char16_t u = c.unicode();
    const QChar::Category kind = c.category();
    // Escaped so that a typed backslash and n cannot be mistaken for a newline.
    if (u == u'\\') {
      out += QLatin1String("\\\\");
    } else if (u == u'\n') {
      out += QLatin1String("\\n");
    } else if (u == u'\t') {
      out += QLatin1String("\\t");
    } else if (u == u'\r') {
      out += QLatin1String("\\r");
    } else if (u < 0x20 || u == 0x7F) {
      out += QLatin1String("\\x") + Hex(u, 2);
    } else if (IsKeptByte(text, i)) {
      out += QLatin1String("\\x") + Hex(u & 0xFF, 2);
    } else if (kind == QChar::Other_Control || kind == QChar::Separator_Line ||
               kind == QChar::Separator_Paragraph) {
      out += QLatin1String("\\u") + Hex(u, 4);
    } else {
      out += c;
    }
  }
  return out;
}

int WriteStdout(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // write may take only part of the bytes; the rest goes round again.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int OutputFailed(int error) {
  if (error == EPIPE) return 128 + SIGPIPE;
  std::fprintf(stderr, "tavik: standard output: %s\n", std::strerror(error));
  return kOutputFailedExit;
}

}  // namespace App

// The console's side of the headless modes and the window's command line:
// the arguments as the program got them, texts made safe to print one per
// line, and standard output's writes with their failures.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string_view>

namespace App {

// argv[1..argc-1] decoded as UTF-8; each byte that is not part of valid UTF-8
// becomes U+DC00 plus the byte, so that no byte of a file name is lost before
// Printable shows it.
QStringList DecodeArguments(int argc, char** argv);

// The bytes of an argument as DecodeArguments got them, for a name handed to
// the system.
QByteArray EncodeArgument(const QString& argument);

// text with every control character, line or paragraph separator, backslash
// and byte kept by DecodeArguments escaped as in C (\n, \x1B, \u2028, \\,
// \xFF), so that it prints as one line.
QString Printable(const QString& text);

constexpr int kOutputFailedExit = 74;  // EX_IOERR

// Writes bytes to standard output at once; 0, or the errno of the failure.
int WriteStdout(std::string_view bytes);

// The exit status after standard output failed with error: a closed pipe ends
// the run quietly (as SIGPIPE would, 128 + its number); any other failure is
// said on stderr and gives kOutputFailedExit.
int OutputFailed(int error);

}  // namespace App

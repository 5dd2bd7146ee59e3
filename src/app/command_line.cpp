/*
 * Turns the arguments into a CommandLine with Qt's parser and answers those that call for no run.
 * ReadCommandLine registers the options from two tables, finds the mode, refuses options that mode
 * does not take and leaves the values to ReadValues. The first problem found is stored as the
 * line's error rather than printed; AnswerAtOnce turns it into a message and an exit status, so it
 * has to be asked before a run starts.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <climits>
#include <cstdio>

#include "app/console.h"
#include "engine/player_types.h"

namespace App {
namespace {

constexpr char kUsage[] =
    "usage: tavik [--soundfont SF2] [FILE...]\n"
    "       tavik --dump [--realtime] [OPTION...] FILE...\n"
    "       tavik --info FILE...\n"
    "       tavik --list-devices\n"
    "       tavik --play [--device N] [--soundfont SF2] [OPTION...] FILE...\n"
    "       tavik --render OUT [--soundfont SF2] [OPTION...] FILE...\n"
    "       tavik --help | --version\n"
    "OPTION is --tempo PCT, --loops N, --loop-points, --start S, --reset RESET or\n"
    "--transpose N.\n"
    "FILE is a path or '#' and a resource number; PCT is 10..200; S is where the first\n"
    "FILE starts, in seconds of its own time at 100 % (12.5); RESET is none, gm, gs or\n"
    "xg, sent first in each song to a MIDI port (and --dump); --transpose moves every\n"
    "channel but 10 by N semitones, -12..12; '--' ends the options.\n";

// One bit for each mode, so that a set of modes fits in a mask: Dump is 1 in the enum and gives 2,
// Play is 4 and gives 16, Render is 5 and gives 32, which makes kPlayingModes 50.
constexpr unsigned Bit(Mode mode) { return 1u << static_cast<unsigned>(mode); }
constexpr unsigned kPlayingModes = Bit(Mode::Dump) | Bit(Mode::Play) | Bit(Mode::Render);

struct ModeOption {
  const char* name;
  Mode mode;
  const char* valueName;  // null: the option takes no value
};
constexpr ModeOption kModeOptions[] = {
    {"dump", Mode::Dump, nullptr},
    {"info", Mode::Info, nullptr},
    {"list-devices", Mode::ListDevices, nullptr},
    {"play", Mode::Play, nullptr},
    {"render", Mode::Render, "OUT"},
};

// The options of a run, each taken only by the modes it names.
struct RunOption {
  const char* name;
  const char* valueName;
  unsigned modes;
  // The modes mask in words, for the error message. Nothing derives one from the other, so a
  // change to either needs the same change in both.
  const char* modesText;
};
constexpr RunOption kRunOptions[] = {
    {"tempo", "PCT", kPlayingModes, "--dump, --play or --render"},
    {"loops", "N", kPlayingModes, "--dump, --play or --render"},
    {"start", "S", kPlayingModes, "--dump, --play or --render"},
    {"reset", "RESET", kPlayingModes, "--dump, --play or --render"},
    {"transpose", "N", kPlayingModes, "--dump, --play or --render"},
    {"loop-points", nullptr, kPlayingModes, "--dump, --play or --render"},
    {"realtime", nullptr, Bit(Mode::Dump), "--dump"},
    {"device", "N", Bit(Mode::Play), "--play"},
    {"soundfont", "SF2", Bit(Mode::Window) | Bit(Mode::Play) | Bit(Mode::Render),
     "the window, --play or --render"},
};

QString Named(const char* name) { return QStringLiteral("--") + QLatin1String(name); }

// An empty value name makes Qt treat the option as a plain flag; with a name, the parser demands a
// value.
void AddOption(QCommandLineParser& parser, const char* name, const char* valueName) {
  parser.addOption(QCommandLineOption(QLatin1String(name), QString(),
                                      valueName ? QLatin1String(valueName) : QString()));
}

// Takes line by value, so the result keeps the mode and flags read so far beside the error.
CommandLine Wrong(CommandLine line, const QString& why) {
  line.error = why;
  return line;
}

// The value of option name as a number in [low, high].
std::optional<int> NumberOf(const QCommandLineParser& parser, const char* name, int low, int high) {
  bool ok = false;
  const int v = parser.value(QLatin1String(name)).toInt(&ok);
  // toInt clears ok for text that is not wholly a number and for one that does not fit an int, so
  // 100x is refused just as 201 is for a limit of 200. Both limits are allowed values.
  if (!ok || v < low || v > high) return std::nullopt;
  return v;
}

// The value of option name as a decimal number of seconds: digits, with at
// most one point among or before them.
std::optional<double> SecondsOf(const QCommandLineParser& parser, const char* name) {
  static const QRegularExpression decimal(QStringLiteral("^([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
  const QString value = parser.value(QLatin1String(name));
  if (!decimal.match(value).hasMatch()) return std::nullopt;
  return value.toDouble();
}

// The value of option name as a file name. One that starts with '-' is most
// likely the next option taken for the missing name.
std::optional<QString> NameOf(const QCommandLineParser& parser, const char* name) {
  const QString value = parser.value(QLatin1String(name));
  // Empty is refused because an empty soundfont in CommandLine means that none was given.
  if (value.isEmpty() || value.startsWith(QLatin1Char('-'))) return std::nullopt;
  return value;
}

// The values of the run options line.mode takes.
CommandLine ReadValues(const QCommandLineParser& parser, CommandLine line) {
  const auto bad = [&](const char* name) {
    return Wrong(line, Named(name) + QStringLiteral(": bad value '") +
                           parser.value(QLatin1String(name)) + QLatin1Char('\''));
  };
  const auto isSet = [&](const char* name) { return parser.isSet(QLatin1String(name)); };
  // An option that was not given leaves its field at the default from PlayOptions; the range is
  // checked only for a value somebody typed.
  if (isSet("tempo")) {
    const auto tempo = NumberOf(parser, "tempo", 10, 200);
    if (!tempo) return bad("tempo");
    line.play.tempo = *tempo;
  }
  if (isSet("loops")) {
    const auto loops = NumberOf(parser, "loops", 1, 1000000);
    if (!loops) return bad("loops");
    line.play.loops = *loops;
  }
  if (isSet("start")) {
    const auto start = SecondsOf(parser, "start");
    if (!start) return bad("start");
    line.play.start = *start;
  }
  if (isSet("reset")) {
    const auto reset = Mdl_Midi::SynthResetNamed(parser.value(QStringLiteral("reset")));
    if (!reset) return bad("reset");
    line.play.reset = *reset;
  }
  if (isSet("transpose")) {
    const auto transpose =
        NumberOf(parser, "transpose", -Mdl_Midi::kTransposeLimit, Mdl_Midi::kTransposeLimit);
    if (!transpose) return bad("transpose");
    line.play.transpose = *transpose;
  }
  if (isSet("device")) {
    // The number of devices is not known here, so only a negative or unreadable number is refused.
    line.device = NumberOf(parser, "device", 0, INT_MAX);
    if (!line.device) return bad("device");
  }
  // OUT is the value of the mode option itself, so the mode decides whether it is read. In
  // "--render --loops 2 a.mid" the parser takes --loops as OUT, and NameOf refuses it.
  if (line.mode == Mode::Render) {
    const auto out = NameOf(parser, "render");
    if (!out) {
      return Wrong(line,
                   QStringLiteral("--render needs OUT (write ./-x for a name starting with '-')"));
    }
    line.out = *out;
  }
  if (isSet("soundfont")) {
    const auto soundfont = NameOf(parser, "soundfont");
    if (!soundfont) return bad("soundfont");
    line.soundfont = *soundfont;
  }
  // No mode check is needed for these flags: ReadCommandLine has already refused them in a mode
  // that does not take them.
  line.realtime = isSet("realtime");
  line.play.loopPoints = isSet("loop-points");
  return line;
}

int Written(const QString& text) {
  const int error = WriteStdout(text.toStdString());
  return error == 0 ? 0 : OutputFailed(error);
}

}  // namespace

CommandLine ReadCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  for (const ModeOption& m : kModeOptions) AddOption(parser, m.name, m.valueName);
  for (const RunOption& o : kRunOptions) AddOption(parser, o.name, o.valueName);
  parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
  parser.addOption(QCommandLineOption(QStringLiteral("version")));

  CommandLine line;
  // parse skips the first entry as the program's name, which arguments lacks, so one is put in
  // front; without it the first real argument would be lost. Unlike process, parse neither prints
  // nor exits on an error.
  const bool parsed = parser.parse(QStringList{QStringLiteral("tavik")} + arguments);
  QStringList modes;
  for (const ModeOption& m : kModeOptions) {
    if (!parser.isSet(QLatin1String(m.name))) continue;
    // With several modes given the last in table order stays here, but the line is then refused
    // below.
    line.mode = m.mode;
    modes.append(Named(m.name));
  }
  line.help = parser.isSet(QStringLiteral("help"));
  line.version = parser.isSet(QStringLiteral("version"));
  // Mode, help and version are filled in before this return, so the caller finds them in a refused
  // line too.
  if (!parsed) {
    line.unknownOptions = !parser.unknownOptionNames().isEmpty();
    return Wrong(line, parser.errorText());
  }
  if (modes.size() > 1) {
    return Wrong(line, modes.join(QStringLiteral(" and ")) + QStringLiteral(": one at a time"));
  }
  for (const RunOption& o : kRunOptions) {
    // With --dump --device 1 the masks are 16 and 2, which share no bit, so the option is refused.
    // Without a mode option the mode is Window, and of the run options only --soundfont passes.
    if (parser.isSet(QLatin1String(o.name)) && !(o.modes & Bit(line.mode))) {
      return Wrong(line,
                   Named(o.name) + QStringLiteral(": only with ") + QLatin1String(o.modesText));
    }
  }
  line.play.files = parser.positionalArguments();
  if (line.mode == Mode::ListDevices && !line.play.files.isEmpty())
    return Wrong(line, QStringLiteral("--list-devices takes no FILE"));
  // The window may open without a file, and help and version need none; the other modes, apart
  // from --list-devices, have nothing to work on without one.
  if ((Bit(line.mode) & (kPlayingModes | Bit(Mode::Info))) && line.play.files.isEmpty() && !line.help && !line.version)
    return Wrong(line, QStringLiteral("no FILE given"));
  return ReadValues(parser, line);
}

std::string GivenSoundfont(const CommandLine& line) {
  return EncodeArgument(line.soundfont).toStdString();
}

std::optional<int> AnswerAtOnce(const CommandLine& line) {
  // The error comes first, so --help beside a wrong option gives the reason and a failing status,
  // not the help on stdout.
  if (!line.error.isEmpty()) return WrongArguments(line.error);
  if (line.help) return Written(QLatin1String(kUsage));
  if (line.version) return Written(QStringLiteral("tavik " TAVIK_VERSION "\n"));
  return std::nullopt;
}

int WrongArguments(const QString& why) {
  // The reason may quote an argument, so it is escaped to stay on one line; the usage keeps its
  // own newlines.
  std::fprintf(stderr, "tavik: %s\n%s", qPrintable(Printable(why)), kUsage);
  return kUsageExit;
}

}  // namespace App

#include "CommandLine.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "ScreenSaver/ScreenSaverNotifications.hpp"

namespace mw::host {

namespace {

constexpr int kMaxWindowSide = 16384;
// QTimer counts milliseconds in an int.
constexpr double kMaxStopAfterSeconds = 2'000'000.0;
// X resource ids use 29 bits.
constexpr unsigned long kMaxWindowId = 0x1FFFFFFFul;

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::optional<int> parseSide(const std::string& s) {
  if (!allDigits(s) || s.size() > 6) return std::nullopt;
  int v = std::stoi(s);
  if (v < 1 || v > kMaxWindowSide) return std::nullopt;
  return v;
}

// An X geometry, [=][WxH][{+-}X{+-}Y]: answers the size it gives (0x0 when it gives only a
// place), or nothing for text that is not a geometry.
std::optional<std::pair<int, int>> parseGeometry(std::string text) {
  if (!text.empty() && text[0] == '=') text.erase(0, 1);
  size_t place = text.find_first_of("+-");
  std::string size = text.substr(0, place);
  if (place != std::string::npos) {
    std::string rest = text.substr(place);
    size_t second = rest.find_first_of("+-", 1);
    if (second == std::string::npos || !allDigits(rest.substr(1, second - 1)) || !allDigits(rest.substr(second + 1)) ||
        rest.size() > 16)
      return std::nullopt;
  }
  if (size.empty()) {
    if (place == std::string::npos) return std::nullopt;
    return std::make_pair(0, 0);
  }
  return parseWindowSize(size);
}

}  // namespace

std::optional<unsigned long> parseWindowId(const std::string& text) {
  std::string digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    base = 16;
    for (char c : digits)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  } else if (!allDigits(digits)) {
    return std::nullopt;
  }
  if (digits.empty() || digits.size() > 12) return std::nullopt;
  errno = 0;
  unsigned long long v = std::strtoull(digits.c_str(), nullptr, base);
  if (errno != 0 || v == 0 || v > kMaxWindowId) return std::nullopt;
  return static_cast<unsigned long>(v);
}

std::optional<std::pair<int, int>> parseWindowSize(const std::string& text) {
  auto x = text.find_first_of("xX");
  if (x == std::string::npos) return std::nullopt;
  auto w = parseSide(text.substr(0, x));
  auto h = parseSide(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::make_pair(*w, *h);
}

std::optional<double> parseSeconds(const std::string& text) {
  if (text.empty() || text.size() > 32) return std::nullopt;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 || v > kMaxStopAfterSeconds)
    return std::nullopt;
  return v;
}

std::optional<std::chrono::seconds> parseIdleTime(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::string digits = text;
  long unit = 60;
  switch (text.back()) {
    case 's': unit = 1; digits.pop_back(); break;
    case 'm': unit = 60; digits.pop_back(); break;
    case 'h': unit = 3600; digits.pop_back(); break;
    default: break;
  }
  if (!allDigits(digits) || digits.size() > 6) return std::nullopt;
  long seconds = std::stol(digits) * unit;
  if (seconds < 1 || seconds > 24 * 3600) return std::nullopt;
  return std::chrono::seconds(seconds);
}

namespace {

// The options a mode may refuse, each of which may be given once.
enum Extra : unsigned { kStopAfter = 1, kFrameLog = 2, kBundle = 4 };

enum class Takes {
  Nothing,
  Value,         // the next word, or "=VALUE" after a double-dash name
  OptionalTime,  // "=TIME", or the next word when it begins with a digit (a bundle is named by a path)
};

enum class Section { Hidden, Modes, Hack, Other };

struct Parse;
// Answers the error line, or "" when the value is good.
using Apply = std::string (*)(Parse&, const std::optional<std::string>& value);

// One row of the command line: how it is written, what it means, which others it goes with, and
// what --help says of it. The table below is the only place that knows the options.
struct Option {
  const char* name = nullptr;    // as typed; nullptr for a line of help only
  const char* sameAs = nullptr;  // parsed as that option (messages keep the spelling typed)
  Takes takes = Takes::Nothing;
  const char* valueName = nullptr;  // for help and the usage lines
  std::optional<HostMode> mode = std::nullopt;  // a mode: at most one is given
  Apply apply = nullptr;            // nullptr: accepted and ignored
  unsigned extra = 0;               // the Extra this option is
  unsigned refuses = 0;             // a mode: the extras it does not take, and what it says then
  const char* refusal = nullptr;
  const char* onlyWith = nullptr;   // an option that goes only with this mode
  Section section = Section::Hidden;
  const char* label = nullptr;      // help's left column, when not the name and the value's name
  std::string help = {};            // lines after the first are indented to the column
};

struct Parse {
  HostOptions opts;
  const Option* mode = nullptr;  // the mode option given, as its own row (not an alias's)
  std::string modeSpelled;
  unsigned seen = 0;  // the extras given
  std::vector<const Option*> paired;  // the options given that go only with one mode
  std::optional<std::pair<int, int>> geometry;
  bool done = false;  // --help: the rest is not read
};

// The size of the window "-window" opens when no "-geometry" says otherwise.
constexpr int kHackWindowWidth = 1280, kHackWindowHeight = 720;

std::string applyWindow(Parse& p, const std::optional<std::string>& value) {
  auto size = parseWindowSize(*value);
  if (!size) return "bad window size \"" + *value + "\": give it as WIDTHxHEIGHT, e.g. 1280x720";
  p.opts.width = size->first;
  p.opts.height = size->second;
  return {};
}

std::string applyGeometry(Parse& p, const std::optional<std::string>& value) {
  p.geometry = parseGeometry(*value);
  if (!p.geometry) return "bad -geometry \"" + *value + "\": give it as WIDTHxHEIGHT, e.g. 1280x720";
  return {};
}

std::string applyWindowId(Parse& p, const std::optional<std::string>& value) {
  auto id = parseWindowId(*value);
  if (!id) return "bad window id \"" + *value + "\": give it in hex (0x2a00004) or decimal";
  p.opts.windowId = *id;
  return {};
}

std::string applyIdle(Parse& p, const std::optional<std::string>& value) {
  if (!value) return {};
  p.opts.idleTime = parseIdleTime(*value);
  if (!p.opts.idleTime)
    return "bad idle time \"" + *value + "\": give minutes (10) or a number with a unit, e.g. 90s, 5m, 1h (1s to 24h)";
  return {};
}

std::string applyBeside(Parse& p, const std::optional<std::string>&) {
  p.opts.besideOtherSaver = true;
  return {};
}

std::string applyPost(Parse& p, const std::optional<std::string>& value) {
  if (value->empty()) return "--post needs a notification name";
  p.opts.postName = *value;
  return {};
}

std::string applyStopAfter(Parse& p, const std::optional<std::string>& value) {
  p.opts.stopAfterSeconds = parseSeconds(*value);
  if (!p.opts.stopAfterSeconds) return "bad --stop-after \"" + *value + "\": give a number of seconds, e.g. 10 or 2.5";
  return {};
}

std::string applyFrameLog(Parse& p, const std::optional<std::string>& value) {
  if (value->empty()) return "--frame-log needs a file name";
  p.opts.frameLogPath = *value;
  return {};
}

// Help is not a mode: it wins over any given before it, and what follows is not read.
std::string applyHelp(Parse& p, const std::optional<std::string>&) {
  p.opts.mode = HostMode::Help;
  p.done = true;
  return {};
}

// Like help: what follows is not read.
std::string applyVersion(Parse& p, const std::optional<std::string>&) {
  p.opts.mode = HostMode::Version;
  p.done = true;
  return {};
}

const std::vector<Option>& optionTable() {
  static const std::vector<Option> table = {
      {.section = Section::Modes, .label = "(none)",
       .help = "fill every screen; a key, a click or moving the mouse ends it"},
      {.name = "--window", .takes = Takes::Value, .valueName = "WxH", .mode = HostMode::Window, .apply = applyWindow,
       .section = Section::Modes,
       .help = "show the saver in an ordinary window of that size, e.g. 1280x720;\nclosing the window ends it"},
      {.name = "--preview", .mode = HostMode::Preview, .section = Section::Modes,
       .help = "open the settings window: a small preview and an \"Options…\" button"},
      {.name = "--configure", .mode = HostMode::Configure, .section = Section::Modes,
       .help = "open the settings window with the options already showing"},
      {.name = "--window-id", .takes = Takes::Value, .valueName = "ID", .mode = HostMode::ForeignWindow,
       .apply = applyWindowId, .section = Section::Modes,
       .help = "draw into an existing X window, ID in hex (0x...) or decimal;\n"
               "$XSCREENSAVER_WINDOW means the same. Ends when that window goes away"},
      {.name = "--root", .mode = HostMode::Root, .section = Section::Modes,
       .help = "draw on the whole desktop (the root window); under XScreenSaver\n"
               "($XSCREENSAVER_WINDOW set) into XScreenSaver's window instead"},
      // Programs that run screen saver hacks pass X Toolkit options with one dash. Those that say
      // where to draw mean what the host's own options mean; "-window" alone asks for a window of
      // the hack's own, sized by "-geometry" when given.
      {.name = "-root", .sameAs = "--root", .section = Section::Hack, .help = "the same as --root"},
      {.name = "-window-id", .sameAs = "--window-id", .valueName = "ID", .section = Section::Hack,
       .help = "the same as --window-id ID"},
      {.name = "-window", .mode = HostMode::Window, .section = Section::Hack,
       .help = "an ordinary window, 1280x720 or the size -geometry WxH gives"},
      {.name = "-geometry", .takes = Takes::Value, .valueName = "WxH", .apply = applyGeometry},
      // A private colormap: Qt manages colours itself.
      {.name = "-install", .section = Section::Hack, .label = "-install, -visual NAME, -fps",
       .help = "accepted and ignored: the saver picks its own\ncolours and visual"},
      // Qt picks the visual of its GL or raster surface.
      {.name = "-visual", .takes = Takes::Value, .valueName = "NAME"},
      {.name = "-fps"},
      {.name = "--stop-after", .takes = Takes::Value, .valueName = "SECONDS", .apply = applyStopAfter,
       .extra = kStopAfter, .section = Section::Other, .help = "end by itself after that many seconds"},
      {.name = "--frame-log", .takes = Takes::Value, .valueName = "FILE", .apply = applyFrameLog, .extra = kFrameLog,
       .section = Section::Other,
       .help = "write a line for every frame shown: time, position in the clip,\nview number"},
      {.name = "--post", .takes = Takes::Value, .valueName = "NAME", .mode = HostMode::Post, .apply = applyPost,
       .refuses = kStopAfter | kFrameLog | kBundle, .refusal = "--post takes only the notification name",
       .section = Section::Other,
       .help = std::string("tell every running saver NAME (e.g. ") + kScreenSaverWillStopNotification +
               ",\nwhich ends them) and exit"},
      {.name = "--explain", .mode = HostMode::Explain, .refuses = kStopAfter | kFrameLog,
       .refusal = "--explain takes only a bundle", .section = Section::Other,
       .help = "tell which clip the saver would play and why, and where its\n"
               "preferences are kept; plays nothing and needs no display"},
      {.name = "--install-xscreensaver", .mode = HostMode::InstallXScreenSaver,
       .refuses = kStopAfter | kFrameLog | kBundle, .refusal = "--install-xscreensaver takes nothing else",
       .section = Section::Other,
       .help = "add this program to the programs list in ~/.xscreensaver\n(keeping a copy of the old file), or make that file"},
      {.name = "--idle", .takes = Takes::OptionalTime, .valueName = "[TIME]", .mode = HostMode::Idle,
       .apply = applyIdle, .refuses = kStopAfter,
       .refusal = "--idle runs until the session ends: it takes no --stop-after", .section = Section::Other,
       .help = "stay in the background and show the saver full screen whenever the\n"
               "session has been idle for TIME: minutes (10) or with a unit (90s,\n"
               "5m, 1h); without TIME, the time set in the settings window. Input\n"
               "ends the saver. Programs that ask the session not to go idle (a\n"
               "film, a call) keep it away. --explain tells which idle source the\n"
               "session offers"},
      {.name = "--beside-other-saver", .apply = applyBeside, .onlyWith = "--idle", .section = Section::Other,
       .help = "with --idle: run even where another screen saver already runs"},
      {.name = "--help", .apply = applyHelp, .section = Section::Other,
       .help = "show this text"},
      {.name = "-h", .sameAs = "--help"},
      {.name = "--version", .apply = applyVersion, .section = Section::Other, .help = "show the version"},
  };
  return table;
}

const Option* optionNamed(std::string_view name) {
  for (const Option& option : optionTable())
    if (option.name && name == option.name) return &option;
  return nullptr;
}

// An alias's row is that of the option it stands for.
const Option& meaningOf(const Option& option) { return option.sameAs ? *optionNamed(option.sameAs) : option; }

// A word as typed: "--name=value" carries its value; nothing else does.
struct Word {
  std::string name;
  std::optional<std::string> value;
};

Word splitWord(const std::string& arg) {
  auto eq = arg.find('=');
  if (eq == std::string::npos || arg.rfind("--", 0) != 0) return {arg, std::nullopt};
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

bool startsWithDigit(const std::string& s) { return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])); }

struct Taken {
  std::optional<std::string> value;
  std::string error;
};

// The option's value, taken from the word or the words after it (i moves past those it takes).
Taken takeValue(const Option& option, const Word& word, const std::vector<std::string>& args, size_t& i) {
  switch (option.takes) {
    case Takes::Nothing:
      if (word.value) return {std::nullopt, word.name + " takes no value"};
      return {};
    case Takes::Value:
      if (word.value) return {word.value, {}};
      if (i + 1 >= args.size()) return {std::nullopt, word.name + " needs a value"};
      return {args[++i], {}};
    case Takes::OptionalTime:
      if (word.value) return {word.value, {}};
      if (i + 1 < args.size() && startsWithDigit(args[i + 1])) return {args[++i], {}};
      return {};
  }
  return {};
}

// XScreenSaver's settings preview a hack in their own window by adding the window's id to the
// hack's command line, --root included; XScreenSaver's own hacks then draw into that window, and
// so does the host, whichever of the two comes first.
bool windowIdOverRoot(const Option& first, const Option& second) {
  auto isRoot = [](const Option& o) { return o.mode == HostMode::Root; };
  auto isWindowId = [](const Option& o) { return o.mode == HostMode::ForeignWindow; };
  return (isRoot(first) && isWindowId(second)) || (isWindowId(first) && isRoot(second));
}

// Counts the option in: the one mode, an extra given once, a pairing to check at the end.
std::string noteGiven(Parse& p, const Option& option, const std::string& spelled) {
  if (option.mode && p.mode && windowIdOverRoot(*p.mode, option)) {
    if (*option.mode == HostMode::ForeignWindow) {
      p.mode = &option;
      p.modeSpelled = spelled;
      p.opts.mode = *option.mode;
    }
  } else if (option.mode) {
    if (p.mode) return "choose one mode: " + p.modeSpelled + " and " + spelled + " were both given";
    p.mode = &option;
    p.modeSpelled = spelled;
    p.opts.mode = *option.mode;
  }
  if (option.extra) {
    if (p.seen & option.extra) return std::string(option.name) + " was given twice";
    p.seen |= option.extra;
  }
  if (option.onlyWith) p.paired.push_back(&option);
  return {};
}

std::string takeOption(Parse& p, const std::vector<std::string>& args, size_t& i) {
  Word word = splitWord(args[i]);
  const Option* typed = optionNamed(word.name);
  if (!typed) return "unknown option \"" + args[i] + "\" (see --help)";
  const Option& option = meaningOf(*typed);
  Taken taken = takeValue(option, word, args, i);
  if (!taken.error.empty()) return taken.error;
  if (auto error = noteGiven(p, option, word.name); !error.empty()) return error;
  return option.apply ? option.apply(p, taken.value) : std::string();
}

std::string takeBundle(Parse& p, const std::string& arg) {
  if (p.seen & kBundle) return "more than one bundle given: \"" + p.opts.bundlePath + "\" and \"" + arg + "\"";
  if (arg.empty()) return "the bundle path is empty";
  p.opts.bundlePath = arg;
  p.seen |= kBundle;
  return {};
}

bool isOperand(const std::string& arg) { return arg.empty() || arg[0] != '-' || arg == "-"; }

std::string readWords(Parse& p, const std::vector<std::string>& args) {
  bool onlyOperands = false;
  for (size_t i = 0; i < args.size() && !p.done; ++i) {
    std::string error;
    if (onlyOperands || isOperand(args[i]))
      error = takeBundle(p, args[i]);
    else if (args[i] == "--")
      onlyOperands = true;
    else
      error = takeOption(p, args, i);
    if (!error.empty()) return error;
  }
  return {};
}

// A window of the hack's own: -geometry gives its size (the window manager its place).
void sizeHackWindow(Parse& p) {
  if (p.opts.mode != HostMode::Window || p.opts.width != 0) return;
  bool sized = p.geometry && p.geometry->first > 0;
  p.opts.width = sized ? p.geometry->first : kHackWindowWidth;
  p.opts.height = sized ? p.geometry->second : kHackWindowHeight;
}

// What the mode refuses, and options given without the mode they go with.
std::string checkCombination(const Parse& p) {
  if (p.mode && (p.mode->refuses & p.seen)) return p.mode->refusal;
  for (const Option* option : p.paired)
    if (!p.mode || std::string_view(p.mode->name) != option->onlyWith)
      return std::string(option->name) + " goes with " + option->onlyWith;
  return {};
}

// XScreenSaver starts its hacks with --root and hands them its own window in the variable: that
// window stands in for the root (drawing on the real root would go on unseen underneath it).
std::string useXScreenSaverWindow(Parse& p, const char* xscreensaverWindow) {
  bool rootOrNoMode = !p.mode || p.opts.mode == HostMode::Root;
  if (!rootOrNoMode || !xscreensaverWindow || !*xscreensaverWindow) return {};
  auto id = parseWindowId(xscreensaverWindow);
  if (!id) return std::string("bad XSCREENSAVER_WINDOW \"") + xscreensaverWindow + "\"";
  p.opts.mode = HostMode::ForeignWindow;
  p.opts.windowId = *id;
  return {};
}

std::string finish(Parse& p, const char* xscreensaverWindow) {
  if (p.done) return {};
  sizeHackWindow(p);
  if (auto error = checkCombination(p); !error.empty()) return error;
  return useXScreenSaverWindow(p, xscreensaverWindow);
}

// MARK: - Help

std::string labelOf(const Option& option) {
  if (option.label) return option.label;
  return option.valueName ? std::string(option.name) + " " + option.valueName : option.name;
}

// The optional words beside a mode: the options that go only with it, the extras it takes, a bundle.
std::string optionalWords(const Option* mode) {
  std::string out;
  unsigned refused = mode ? mode->refuses : 0;
  for (const Option& option : optionTable())
    if (option.onlyWith && mode && std::string_view(option.onlyWith) == mode->name) out += " [" + labelOf(option) + "]";
  for (const Option& option : optionTable())
    if (option.extra && !(option.extra & refused)) out += " [" + labelOf(option) + "]";
  return (refused & kBundle) ? out : out + " [BUNDLE]";
}

// One line for the modes that take everything, and one for each mode that refuses something.
std::string usageLines(const std::string& programName) {
  std::string out = "Usage: " + programName + " [MODE]" + optionalWords(nullptr) + "\n";
  for (const Option& option : optionTable())
    if (option.refuses) out += "       " + programName + " " + labelOf(option) + optionalWords(&option) + "\n";
  return out;
}

std::string helpRow(const Option& option, size_t column) {
  std::string out = "  " + labelOf(option);
  out += out.size() + 2 > column ? std::string(2, ' ') : std::string(column - out.size(), ' ');
  for (char c : option.help) out += c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, c);
  return out + "\n";
}

std::string helpSection(Section section, const char* heading, size_t column) {
  std::string out = std::string(heading) + "\n";
  for (const Option& option : optionTable())
    if (option.section == section) out += helpRow(option, column);
  return out;
}

}  // namespace

CommandLineResult parseCommandLine(const std::vector<std::string>& args, const char* xscreensaverWindow) {
  Parse p;
  std::string error = readWords(p, args);
  if (error.empty()) error = finish(p, xscreensaverWindow);
  if (!error.empty()) return {std::nullopt, error};
  return {p.opts, {}};
}

std::string usageText(const std::string& programName) {
  return usageLines(programName) +
         "\n"
         "Shows a screen saver bundle (a folder ending in .saver). Without BUNDLE, the saver\n"
         "installed beside this program is shown.\n"
         "\n" +
         helpSection(Section::Modes, "Modes (choose at most one):", 22) + "\n" +
         helpSection(Section::Hack, "As programs that run screen saver hacks pass them, with one dash:", 22) + "\n" +
         helpSection(Section::Other, "Other options:", 24) +
         "\n"
         "Ending a saver (any of the ways above, or SIGTERM / SIGINT) also tells every other saver on\n"
         "this desktop session to end. The exit status is 0 on a normal end; problems are told in one\n"
         "line and end with a status from sysexits.h: 64 for a bad command line, 65 for a bundle\n"
         "whose Contents/Info.ini is unusable, 66 for a missing bundle, 69 when something needed is\n"
         "unavailable (the display, the window, the bus, a library that does not load), 70 for a\n"
         "library without the saver's class, 73 when the frame log cannot be written. A saver\n"
         "that XScreenSaver ends with SIGTERM dies of it, as XScreenSaver's own hacks do.\n";
}

}  // namespace mw::host

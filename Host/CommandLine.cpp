/*
 * Turns the program's arguments into host options or one error message, and holds the value
 * parsers and the help text. parseCommandLine walks the arguments once from left to right: it maps
 * a one-dash hack option to the host's own name, fetches the value, checks that no second mode is
 * given, and then sets the option's field. Rules about combinations wait until after the loop, so
 * the order of the arguments does not matter to them, and XScreenSaver's window comes last. The
 * parsers answer nothing for bad text, and parseCommandLine words the error.
 */
#include "CommandLine.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace mw::host {

namespace {

// Holds for each side by itself: 16384x16384 passes, 16385x1 does not.
constexpr int kMaxWindowSide = 16384;
// QTimer counts milliseconds in an int.
constexpr double kMaxStopAfterSeconds = 2'000'000.0;
// X resource ids use 29 bits.
constexpr unsigned long kMaxWindowId = 0x1FFFFFFFul;

// False for empty text, so callers that split a string need no check of their own for a missing
// part. Signs and spaces fail too. The cast matters because isdigit is undefined for a negative
// char.
bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::optional<int> parseSide(const std::string& s) {
  // Six digits at most, so that std::stoi cannot throw for a number too large for int. Leading
  // zeros count: "000720" is 720, "0000720" is refused.
  if (!allDigits(s) || s.size() > 6) return std::nullopt;
  int v = std::stoi(s);
  if (v < 1 || v > kMaxWindowSide) return std::nullopt;
  return v;
}

// Programs that run screen saver hacks pass X Toolkit options with one dash. Those that say
// where to draw mean what the host's own options mean; "-window" alone asks for a window of the
// hack's own, sized by "-geometry" when given.
struct HackOption {
  const char* name;
  const char* meaning;  // the host's own option, or nullptr for one the host has no use for
  // Read only for options without a meaning, to skip their value as well. For the others
  // takesValue() decides, by the name they are mapped to.
  bool takesValue;
};
// "-window" and "-geometry" map to themselves: the host has no two-dash option that means the
// same, so parseCommandLine handles them under these names.
constexpr HackOption kHackOptions[] = {
    {"-root", "--root", false},
    {"-window-id", "--window-id", true},
    {"-window", "-window", false},
    {"-geometry", "-geometry", true},
    {"-install", nullptr, false},  // a private colormap: Qt manages colours itself
    {"-visual", nullptr, true},    // Qt picks the visual of its GL or raster surface
    {"-fps", nullptr, false},
};

// Compares the whole word, so "-window" does not catch "-window-id" and the order of the table is
// free. The pointer answered points into the constant table and stays valid.
const HackOption* hackOption(const std::string& arg) {
  for (const auto& option : kHackOptions)
    if (arg == option.name) return &option;
  return nullptr;
}

// The size of the window "-window" opens when no "-geometry" says otherwise.
constexpr int kHackWindowWidth = 1280, kHackWindowHeight = 720;

// Expects the mapped name, "--root" for "-root". A new mode has to be listed here as well as in
// parseCommandLine's chain, or it could be combined with another mode without an error.
bool isModeOption(const std::string& name) {
  return name == "--window" || name == "--preview" || name == "--configure" || name == "--window-id" ||
         name == "--root" || name == "--post" || name == "--explain" || name == "--install-xscreensaver" ||
         name == "-window" || name == "--idle";
}

// "--idle" is left out because its time is optional: listed here, a bare "--idle" would be refused
// or would swallow the bundle path. parseCommandLine looks for that time itself.
bool takesValue(const std::string& name) {
  return name == "--window" || name == "--window-id" || name == "--post" || name == "--stop-after" ||
         name == "--frame-log" || name == "-geometry";
}

// An X geometry, [=][WxH][{+-}X{+-}Y]: answers the size it gives (0x0 when it gives only a
// place), or nothing for text that is not a geometry.
std::optional<std::pair<int, int>> parseGeometry(std::string text) {
  if (!text.empty() && text[0] == '=') text.erase(0, 1);
  // For "=640x480+10-20" the size is "640x480" and the rest "+10-20". Without a sign, place is
  // npos and substr takes the whole text as the size.
  size_t place = text.find_first_of("+-");
  std::string size = text.substr(0, place);
  if (place != std::string::npos) {
    std::string rest = text.substr(place);
    // The search starts at 1 to pass the first sign. Both offsets must be there and be plain
    // digits, so "+10" and "+-5+3" are refused. They are checked and then dropped: only the size
    // is answered.
    size_t second = rest.find_first_of("+-", 1);
    if (second == std::string::npos || !allDigits(rest.substr(1, second - 1)) || !allDigits(rest.substr(second + 1)) ||
        rest.size() > 16)
      return std::nullopt;
  }
  if (size.empty()) {
    if (place == std::string::npos) return std::nullopt;
    // 0x0 cannot come from parseWindowSize, whose sides are at least 1, so the caller can tell
    // "only a place" from a real size.
    return std::make_pair(0, 0);
  }
  return parseWindowSize(size);
}

}  // namespace

std::optional<unsigned long> parseWindowId(const std::string& text) {
  std::string digits = text;
  int base = 10;
  // "0x" alone is too short for this branch and fails as decimal, because x is no digit. The base
  // is always given to strtoull explicitly, so "010" is ten and not octal eight.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    base = 16;
    for (char c : digits)
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  } else if (!allDigits(digits)) {
    return std::nullopt;
  }
  // Twelve digits fit easily into 64 bits in either base, so the range check below sees the true
  // value. "0x2a00004" arrives as "2a00004" and gives 44040196.
  if (digits.empty() || digits.size() > 12) return std::nullopt;
  errno = 0;
  unsigned long long v = std::strtoull(digits.c_str(), nullptr, base);
  // Zero is X's None and names no window.
  if (errno != 0 || v == 0 || v > kMaxWindowId) return std::nullopt;
  return static_cast<unsigned long>(v);
}

// Splits at the first x and leaves the rest to parseSide: "1280x720" gives 1280 and 720, while
// "x720" (an empty side) and "1x2x3" (the height "2x3" is not all digits) are refused.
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
  // Keeps out what strtod would accept on its own: signs, exponents, hex, leading spaces, "inf"
  // and "nan".
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // The end check catches text that strtod reads only in part, such as "1.2.3", or not at all,
  // such as ".". Zero is a valid time.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v) || v < 0 || v > kMaxStopAfterSeconds)
    return std::nullopt;
  return v;
}

std::optional<std::chrono::seconds> parseIdleTime(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::string digits = text;
  // A bare number means minutes: "10" gives 600 seconds, "90s" gives 90 and "1h" gives 3600.
  long unit = 60;
  switch (text.back()) {
    case 's': unit = 1; digits.pop_back(); break;
    case 'm': unit = 60; digits.pop_back(); break;
    case 'h': unit = 3600; digits.pop_back(); break;
    default: break;
  }
  // A unit alone, such as "h", leaves no digits and fails here. The limit of six digits keeps
  // std::stol from throwing and bounds the product at 999999 * 3600, which a 64-bit long holds.
  if (!allDigits(digits) || digits.size() > 6) return std::nullopt;
  long seconds = std::stol(digits) * unit;
  if (seconds < 1 || seconds > 24 * 3600) return std::nullopt;
  return std::chrono::seconds(seconds);
}

// args must not include the program's name, since its first word would be taken for the bundle.
// xscreensaverWindow may be null or empty, and both mean that the variable is not set. The first
// error ends the parsing.
CommandLineResult parseCommandLine(const std::vector<std::string>& args, const char* xscreensaverWindow) {
  CommandLineResult result;
  HostOptions opts;
  // The mode as the user wrote it, for the message about two modes. Empty after the loop means
  // that none was given, which the XScreenSaver step at the end depends on.
  std::optional<std::string> mode;
  std::optional<std::pair<int, int>> geometry;
  bool sawStopAfter = false, sawFrameLog = false, sawBundle = false, onlyOperands = false;
  auto fail = [&](std::string message) {
    result.error = std::move(message);
    return result;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // After "--" even a word with a leading dash is the bundle. An empty argument comes this way
    // too, so that it gets its own message and arg[0] is not read from an empty string.
    if (onlyOperands || arg.empty() || arg[0] != '-' || arg == "-") {
      if (sawBundle) return fail("more than one bundle given: \"" + opts.bundlePath + "\" and \"" + arg + "\"");
      if (arg.empty()) return fail("the bundle path is empty");
      opts.bundlePath = arg;
      sawBundle = true;
      continue;
    }
    if (arg == "--") {
      onlyOperands = true;
      continue;
    }
    // Answers at once: later arguments go unchecked and a mode given earlier is dropped, but an
    // error further left has already been reported.
    if (arg == "--help" || arg == "-h") {
      opts.mode = HostMode::Help;
      result.options = opts;
      return result;
    }
    // name is the option's meaning; spelled is how the user wrote it, for messages.
    std::string name = arg, spelled = arg, value;
    if (const HackOption* hack = hackOption(arg)) {
      if (!hack->meaning) {
        // Steps over the value, so that in "-visual TrueColor my.saver" the word TrueColor is not
        // taken for the bundle.
        if (hack->takesValue && ++i >= args.size()) return fail(arg + " needs a value");
        continue;
      }
      name = hack->meaning;
    }
    bool inlineValue = false;
    // Only two-dash options take a value after "=". The split is at the first one, so
    // "--frame-log=a=b" names the file "a=b".
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = spelled = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
    if (takesValue(name)) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) return fail(spelled + " needs a value");
        // The next word is taken whatever it looks like: "--frame-log --preview" logs to a file
        // called "--preview" and sets no mode.
        value = args[++i];
      }
    } else if (inlineValue && name != "--idle") {
      return fail(name + " takes no value");
    }

    // The same mode twice is refused as well. "--window 800x600 -root" is reported as "--window
    // and -root", in the user's own spelling.
    if (isModeOption(name)) {
      if (mode) return fail("choose one mode: " + *mode + " and " + spelled + " were both given");
      mode = spelled;
    }
    if (name == "--window") {
      auto size = parseWindowSize(value);
      if (!size) return fail("bad window size \"" + value + "\": give it as WIDTHxHEIGHT, e.g. 1280x720");
      opts.mode = HostMode::Window;
      opts.width = size->first;
      opts.height = size->second;
    } else if (name == "-window") {
      // A "-geometry" may still follow, so the size is settled after the loop.
      opts.mode = HostMode::Window;
    } else if (name == "-geometry") {
      // The last one given wins. It has an effect only with "-window": the size from "--window"
      // stands, and other modes only have the text checked.
      geometry = parseGeometry(value);
      if (!geometry) return fail("bad -geometry \"" + value + "\": give it as WIDTHxHEIGHT, e.g. 1280x720");
    } else if (name == "--preview") {
      opts.mode = HostMode::Preview;
    } else if (name == "--configure") {
      opts.mode = HostMode::Configure;
    } else if (name == "--window-id") {
      auto id = parseWindowId(value);
      if (!id) return fail("bad window id \"" + value + "\": give it in hex (0x2a00004) or decimal");
      opts.mode = HostMode::ForeignWindow;
      opts.windowId = *id;
    } else if (name == "--root") {
      opts.mode = HostMode::Root;
    } else if (name == "--explain") {
      opts.mode = HostMode::Explain;
    } else if (name == "--idle") {
      opts.mode = HostMode::Idle;
      // The optional TIME: the next word when it begins with a digit (a bundle is named by a path).
      if (inlineValue || (i + 1 < args.size() && !args[i + 1].empty() && std::isdigit(static_cast<unsigned char>(args[i + 1][0])))) {
        // "--idle 10 my.saver" takes the 10, and "--idle my.saver" leaves idleTime alone. A bundle
        // path that begins with a digit needs "./" or "--" before it, or it is read as a time and
        // refused.
        std::string text = inlineValue ? value : args[++i];
        opts.idleTime = parseIdleTime(text);
        if (!opts.idleTime) return fail("bad idle time \"" + text + "\": give minutes (10) or a number with a unit, e.g. 90s, 5m, 1h (1s to 24h)");
      }
    } else if (name == "--beside-other-saver") {
      opts.besideOtherSaver = true;
    } else if (name == "--install-xscreensaver") {
      opts.mode = HostMode::InstallXScreenSaver;
    } else if (name == "--post") {
      if (value.empty()) return fail("--post needs a notification name");
      opts.mode = HostMode::Post;
      opts.postName = value;
    } else if (name == "--stop-after") {
      if (sawStopAfter) return fail("--stop-after was given twice");
      auto seconds = parseSeconds(value);
      if (!seconds) return fail("bad --stop-after \"" + value + "\": give a number of seconds, e.g. 10 or 2.5");
      opts.stopAfterSeconds = seconds;
      sawStopAfter = true;
    } else if (name == "--frame-log") {
      if (sawFrameLog) return fail("--frame-log was given twice");
      if (value.empty()) return fail("--frame-log needs a file name");
      opts.frameLogPath = value;
      sawFrameLog = true;
    } else {
      return fail("unknown option \"" + arg + "\" (see --help)");
    }
  }

  // A window of the hack's own: -geometry gives its size (the window manager its place).
  if (opts.mode == HostMode::Window && opts.width == 0) {
    // "-geometry +10+10" gives a width of 0 and so falls back to 1280x720. Testing the width is
    // enough, as both sides are zero or neither is.
    bool sized = geometry && geometry->first > 0;
    opts.width = sized ? geometry->first : kHackWindowWidth;
    opts.height = sized ? geometry->second : kHackWindowHeight;
  }
  if (opts.mode == HostMode::Post && (sawStopAfter || sawFrameLog || sawBundle))
    return fail("--post takes only the notification name");
  if (opts.mode == HostMode::Explain && (sawStopAfter || sawFrameLog))
    return fail("--explain takes only a bundle");
  if (opts.mode == HostMode::InstallXScreenSaver && (sawStopAfter || sawFrameLog || sawBundle))
    return fail("--install-xscreensaver takes nothing else");
  if (opts.mode == HostMode::Idle && sawStopAfter) return fail("--idle runs until the session ends: it takes no --stop-after");
  if (opts.besideOtherSaver && opts.mode != HostMode::Idle) return fail("--beside-other-saver goes with --idle");
  // XScreenSaver starts its hacks with --root and hands them its own window in the variable: that
  // window stands in for the root (drawing on the real root would go on unseen underneath it).
  bool rootOrNoMode = !mode || opts.mode == HostMode::Root;
  // A mode that says where to draw, such as "--window" or "--window-id", wins over the variable. A
  // bad value is an error here, because falling back to the root would draw underneath
  // XScreenSaver's window.
  if (rootOrNoMode && xscreensaverWindow && *xscreensaverWindow) {
    auto id = parseWindowId(xscreensaverWindow);
    if (!id) return fail(std::string("bad XSCREENSAVER_WINDOW \"") + xscreensaverWindow + "\"");
    opts.mode = HostMode::ForeignWindow;
    opts.windowId = *id;
  }
  result.options = opts;
  return result;
}

// The sizes, units and option names here are plain text, not built from the constants and tables
// above, so a change to the parser has to be made here too.
std::string usageText(const std::string& programName) {
  return "Usage: " + programName +
         " [MODE] [--stop-after SECONDS] [--frame-log FILE] [BUNDLE]\n"
         "       " + programName + " --post NAME\n"
         "       " + programName + " --explain [BUNDLE]\n"
         "       " + programName + " --install-xscreensaver\n"
         "       " + programName + " --idle [TIME] [--beside-other-saver] [--frame-log FILE] [BUNDLE]\n"
         "\n"
         "Shows a screen saver bundle (a folder ending in .saver). Without BUNDLE, the saver\n"
         "installed beside this program is shown.\n"
         "\n"
         "Modes (choose at most one):\n"
         "  (none)              fill every screen; a key, a click or moving the mouse ends it\n"
         "  --window WxH        show the saver in an ordinary window of that size, e.g. 1280x720;\n"
         "                      closing the window ends it\n"
         "  --preview           open the settings window: a small preview and an \"Options…\" button\n"
         "  --configure         open the settings window with the options already showing\n"
         "  --window-id ID      draw into an existing X window, ID in hex (0x...) or decimal;\n"
         "                      $XSCREENSAVER_WINDOW means the same. Ends when that window goes away\n"
         "  --root              draw on the whole desktop (the root window); under XScreenSaver\n"
         "                      ($XSCREENSAVER_WINDOW set) into XScreenSaver's window instead\n"
         "\n"
         "As programs that run screen saver hacks pass them, with one dash:\n"
         "  -root               the same as --root\n"
         "  -window-id ID       the same as --window-id ID\n"
         "  -window             an ordinary window, 1280x720 or the size -geometry WxH gives\n"
         "  -install, -visual NAME, -fps   accepted and ignored: the saver picks its own\n"
         "                      colours and visual\n"
         "\n"
         "Other options:\n"
         "  --stop-after SECONDS  end by itself after that many seconds\n"
         "  --frame-log FILE      write a line for every frame shown: time, position in the clip,\n"
         "                        view number\n"
         "  --post NAME           tell every running saver NAME (e.g. com.apple.screensaver.willstop,\n"
         "                        which ends them) and exit\n"
         "  --explain             tell which clip the saver would play and why, and where its\n"
         "                        preferences are kept; plays nothing and needs no display\n"
         "  --install-xscreensaver  add this program to the programs list in ~/.xscreensaver\n"
         "                        (keeping a copy of the old file), or make that file\n"
         "  --idle [TIME]         stay in the background and show the saver full screen whenever the\n"
         "                        session has been idle for TIME: minutes (10) or with a unit (90s,\n"
         "                        5m, 1h); without TIME, the time set in the settings window. Input\n"
         "                        ends the saver. Programs that ask the session not to go idle (a\n"
         "                        film, a call) keep it away. --explain tells which idle source the\n"
         "                        session offers\n"
         "  --beside-other-saver  with --idle: run even where another screen saver already runs\n"
         "  --help                show this text\n"
         "\n"
         "Ending a saver (any of the ways above, or SIGTERM / SIGINT) also tells every other saver on\n"
         "this desktop session to end. The exit status is 0 on a normal end; problems are told in one\n"
         "line and end with a status from sysexits.h: 64 for a bad command line, 65 for a bundle\n"
         "whose Contents/Info.ini is unusable, 66 for a missing bundle, 69 when something needed is\n"
         "unavailable (the display, the window, the bus, a library that does not load), 70 for a\n"
         "library without the saver's class, 73 when the frame log cannot be written.\n";
}

}  // namespace mw::host

// The host's command line, parsed in this process: what each accepted line means, the one error
// line each bad line gets, and that --help names every option the parser takes.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "CommandLine.hpp"

namespace mw::test {
namespace {

using host::HostMode;
using host::HostOptions;

// Drives host::parseCommandLine with two tables of command lines, one test per row, and starts no
// process. An Accepted row holds the options it should give, built by with() from the defaults,
// and both sides are turned into text by describe() before they are compared. A Refused row holds
// the exact error text instead. The last test goes the other way: it reads option names out of the
// usage text and hands each to the parser. The rows share no state, so they can run in any order.
struct Accepted {
  const char* name;
  std::vector<std::string> args;
  // The text of XSCREENSAVER_WINDOW handed to the parser as its second argument. Null stands for a
  // variable that is not set; an empty string is a case of its own, and one row expects it to
  // count as no window.
  const char* xscreensaverWindow;
  HostOptions expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Accepted. Without it a failing row would be printed as raw bytes rather than by its name.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

// Starts from a default HostOptions, so whatever a row does not set is expected at its default,
// and a parser that changes an unrelated field fails the row. The adjuster is a plain function
// pointer: the lambdas in the table can be passed only because they capture nothing.
HostOptions with(HostMode mode, void (*adjust)(HostOptions&) = nullptr) {
  HostOptions options;
  options.mode = mode;
  // Null is the default argument, used by rows whose mode is all that differs from the defaults.
  if (adjust) adjust(options);
  return options;
}

// Puts the compared fields into one string, so that a single EXPECT_EQ checks them together and a
// failure shows both sides in full. A field added to HostOptions has to be added here too, or the
// table would pass whatever the parser stores in it.
std::string describe(const HostOptions& o) {
  std::ostringstream out;
  // The mode is printed as its number, so a failure shows the enumerator's value. An optional that
  // is not set prints "-", which keeps "not given" apart from a given zero.
  out << "mode " << static_cast<int>(o.mode) << ", size " << o.width << "x" << o.height << ", window " << o.windowId
      << ", stop after " << (o.stopAfterSeconds ? std::to_string(*o.stopAfterSeconds) : "-") << ", frame log \""
      << o.frameLogPath << "\", bundle \"" << o.bundlePath << "\", post \"" << o.postName << "\", idle "
      << (o.idleTime ? std::to_string(o.idleTime->count()) : "-") << ", beside " << o.besideOtherSaver;
  return out.str();
}

// Adds nothing of its own; it ties the test name to the parameter type that the table below
// supplies.
class CommandLineAccepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(CommandLineAccepts, WithTheMeaningItHas) {
  // The second argument replaces a look at the real environment, so a variable set on the machine
  // running the tests does not change which window text the row passes.
  auto result = host::parseCommandLine(GetParam().args, GetParam().xscreensaverWindow);
  // This must be an ASSERT: the lines below dereference the optional, which is undefined when the
  // parser refused the line. The parser's error is shown as the reason.
  ASSERT_TRUE(result.options) << result.error;
  // --help answers the mode alone: what else was read before it does not matter.
  if (GetParam().expected.mode == HostMode::Help) {
    EXPECT_EQ(result.options->mode, HostMode::Help);
    return;
  }
  // Compared as text rather than with operator==, so the mismatch can be read field by field in
  // the output.
  EXPECT_EQ(describe(*result.options), describe(GetParam().expected));
}

// The row names become the ends of the test names, so they must be unique and made of letters and
// digits. Some rows matter as pairs: "-root" with "0x1234" and an empty line with "4660" name the
// same window in hex and decimal, and "junk" in the variable is ignored under --preview but
// refused under --root in the other table. --version and --help win over wrong words that come
// after them.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineAccepts,
    ::testing::Values(
        Accepted{"NothingIsFullScreen", {}, nullptr, with(HostMode::FullScreen)},
        Accepted{"Window", {"--window", "1280x720"}, nullptr,
                 with(HostMode::Window, [](HostOptions& o) { o.width = 1280, o.height = 720; })},
        Accepted{"WindowInline", {"--window=800X600"}, nullptr,
                 with(HostMode::Window, [](HostOptions& o) { o.width = 800, o.height = 600; })},
        Accepted{"HackWindowHasADefaultSize", {"-window"}, nullptr,
                 with(HostMode::Window, [](HostOptions& o) { o.width = 1280, o.height = 720; })},
        Accepted{"HackWindowSizedByGeometry", {"-geometry", "640x360+10-20", "-window"}, nullptr,
                 with(HostMode::Window, [](HostOptions& o) { o.width = 640, o.height = 360; })},
        Accepted{"HackGeometryOfAPlaceOnly", {"-window", "-geometry", "=+10+20"}, nullptr,
                 with(HostMode::Window, [](HostOptions& o) { o.width = 1280, o.height = 720; })},
        Accepted{"GeometryDoesNotResizeAGivenWindow", {"--window", "320x200", "-geometry", "640x360"}, nullptr,
                 with(HostMode::Window, [](HostOptions& o) { o.width = 320, o.height = 200; })},
        Accepted{"Preview", {"--preview"}, nullptr, with(HostMode::Preview)},
        Accepted{"Configure", {"--configure"}, nullptr, with(HostMode::Configure)},
        Accepted{"WindowIdInHex", {"--window-id", "0x2a00004"}, nullptr,
                 with(HostMode::ForeignWindow, [](HostOptions& o) { o.windowId = 0x2a00004; })},
        Accepted{"HackWindowIdInDecimal", {"-window-id", "1234"}, nullptr,
                 with(HostMode::ForeignWindow, [](HostOptions& o) { o.windowId = 1234; })},
        Accepted{"Root", {"--root"}, nullptr, with(HostMode::Root)},
        // XScreenSaver's settings preview a hack by adding the window to its entry's command line.
        Accepted{"WindowIdAfterRootWins", {"--root", "--window-id", "0x40312C"}, nullptr,
                 with(HostMode::ForeignWindow, [](HostOptions& o) { o.windowId = 0x40312C; })},
        Accepted{"WindowIdBeforeRootWins", {"-window-id", "77", "-root"}, "0x1234",
                 with(HostMode::ForeignWindow, [](HostOptions& o) { o.windowId = 77; })},
        Accepted{"Version", {"--version", "--no-such-option"}, nullptr, with(HostMode::Version)},
        Accepted{"HackRootWithIgnoredOptions", {"-install", "-root", "-visual", "TrueColor", "-fps"}, nullptr,
                 with(HostMode::Root)},
        Accepted{"RootUnderXScreenSaversWindow", {"-root"}, "0x1234",
                 with(HostMode::ForeignWindow, [](HostOptions& o) { o.windowId = 0x1234; })},
        Accepted{"NoModeUnderXScreenSaversWindow", {}, "4660",
                 with(HostMode::ForeignWindow, [](HostOptions& o) { o.windowId = 4660; })},
        Accepted{"AnotherModeKeepsItsOwnWindow", {"--preview"}, "junk", with(HostMode::Preview)},
        Accepted{"EmptyXScreenSaverWindowIsNone", {}, "", with(HostMode::FullScreen)},
        Accepted{"Post", {"--post", "com.example.hello"}, nullptr,
                 with(HostMode::Post, [](HostOptions& o) { o.postName = "com.example.hello"; })},
        Accepted{"PostInline", {"--post=com.example.hello"}, nullptr,
                 with(HostMode::Post, [](HostOptions& o) { o.postName = "com.example.hello"; })},
        Accepted{"ExplainABundle", {"--explain", "Some.saver"}, nullptr,
                 with(HostMode::Explain, [](HostOptions& o) { o.bundlePath = "Some.saver"; })},
        Accepted{"InstallXScreenSaver", {"--install-xscreensaver"}, nullptr, with(HostMode::InstallXScreenSaver)},
        Accepted{"IdleWithoutTime", {"--idle"}, nullptr, with(HostMode::Idle)},
        Accepted{"IdleWithTimeAndBundle", {"--idle", "5m", "--frame-log", "f.log", "/some/Saver.saver"}, nullptr,
                 with(HostMode::Idle, [](HostOptions& o) {
                   // The time after --idle is optional, so the word that follows has to be told
                   // apart: "5m" is read as a time here, while in the next row "Saver.saver" is
                   // left to be the bundle and the time stays unset.
                   o.idleTime = std::chrono::minutes(5), o.frameLogPath = "f.log", o.bundlePath = "/some/Saver.saver";
                 })},
        Accepted{"IdleTakesNoBundleForItsTime", {"--idle", "Saver.saver"}, nullptr,
                 with(HostMode::Idle, [](HostOptions& o) { o.bundlePath = "Saver.saver"; })},
        Accepted{"IdleInlineBesideAnother", {"--idle=90s", "--beside-other-saver"}, nullptr,
                 with(HostMode::Idle, [](HostOptions& o) { o.idleTime = std::chrono::seconds(90), o.besideOtherSaver = true; })},
        Accepted{"StopAfterFrameLogAndBundle", {"--stop-after", "2.5", "--frame-log=f.log", "B.saver"}, nullptr,
                 with(HostMode::FullScreen, [](HostOptions& o) {
                   // Mixes both ways of giving a value, a separate word for --stop-after and an
                   // inline one for --frame-log. No mode is named, so the mode stays full screen
                   // although options and a bundle are present.
                   o.stopAfterSeconds = 2.5, o.frameLogPath = "f.log", o.bundlePath = "B.saver";
                 })},
        Accepted{"AfterDoubleDashOnlyBundles", {"--", "--root"}, nullptr,
                 with(HostMode::FullScreen, [](HostOptions& o) { o.bundlePath = "--root"; })},
        Accepted{"ADashAloneIsABundle", {"-"}, nullptr,
                 with(HostMode::FullScreen, [](HostOptions& o) { o.bundlePath = "-"; })},
        Accepted{"Help", {"--help"}, nullptr, with(HostMode::Help)},
        Accepted{"ShortHelp", {"-h"}, nullptr, with(HostMode::Help)},
        Accepted{"HelpAfterAMode", {"--preview", "--help"}, nullptr, with(HostMode::Help)},
        Accepted{"HelpBeforeAnythingWrong", {"--help", "--fly", "--stop-after"}, nullptr, with(HostMode::Help)}),
    [](const auto& info) { return std::string(info.param.name); });

// Has the shape of Accepted with the expected message in place of the options. It is a type of its
// own because a GoogleTest fixture takes one parameter type.
struct Refused {
  const char* name;
  std::vector<std::string> args;
  const char* xscreensaverWindow;
  // The whole message, without the "saverhost: " that HostBadInputTests expects in front of it on
  // standard error.
  const char* error;
};
void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

// Separate from CommandLineAccepts so that each table reaches only the test that understands its
// rows.
class CommandLineRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(CommandLineRefuses, WithOneLineThatSaysWhy) {
  auto result = host::parseCommandLine(GetParam().args, GetParam().xscreensaverWindow);
  // Not fatal, since nothing below reads the options: a line wrongly accepted still gets its
  // message compared, and both failures are reported.
  EXPECT_FALSE(result.options);
  // The full text must match, so a reworded message has to be changed in the table as well.
  // Messages quote the offending word as it was typed.
  EXPECT_EQ(result.error, GetParam().error);
}

// Several rows fix which complaint wins when a line is wrong in more than one way. "--preview
// --window=big" reports the two modes and not the bad size. "--root --window-id 1 -window-id 2"
// names the two ids, because a window id may stand beside the root mode. In "--stop-after -1" the
// "-1" is taken as the value and not as another option, and "0x600" is a size of zero width, not a
// hex number.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineRefuses,
    ::testing::Values(
        Refused{"UnknownOption", {"--fly"}, nullptr, "unknown option \"--fly\" (see --help)"},
        Refused{"UnknownOptionWithValue", {"--fly=3"}, nullptr, "unknown option \"--fly=3\" (see --help)"},
        Refused{"UnknownSingleDashOption", {"-fly"}, nullptr, "unknown option \"-fly\" (see --help)"},
        Refused{"HackOptionsTakeNoInlineValue", {"-root=1"}, nullptr, "unknown option \"-root=1\" (see --help)"},
        Refused{"HackWindowIdMissing", {"-window-id"}, nullptr, "-window-id needs a value"},
        Refused{"HackWindowIdNotANumber", {"-window-id", "root"}, nullptr,
                "bad window id \"root\": give it in hex (0x2a00004) or decimal"},
        Refused{"HackVisualMissing", {"-root", "-visual"}, nullptr, "-visual needs a value"},
        Refused{"HackGeometryNotAGeometry", {"-window", "-geometry", "big"}, nullptr,
                "bad -geometry \"big\": give it as WIDTHxHEIGHT, e.g. 1280x720"},
        Refused{"HackGeometryHalfAPlace", {"-window", "-geometry", "640x360+10"}, nullptr,
                "bad -geometry \"640x360+10\": give it as WIDTHxHEIGHT, e.g. 1280x720"},
        Refused{"HackAndHostModes", {"-root", "--window", "320x200"}, nullptr,
                "choose one mode: -root and --window were both given"},
        Refused{"HackModesTwice", {"-window", "-root"}, nullptr, "choose one mode: -window and -root were both given"},
        Refused{"TwoModes", {"--preview", "--root"}, nullptr, "choose one mode: --preview and --root were both given"},
        Refused{"TwoWindowsBesideTheRoot", {"--root", "--window-id", "1", "-window-id", "2"}, nullptr,
                "choose one mode: --window-id and -window-id were both given"},
        Refused{"TwoModesBeforeABadValue", {"--preview", "--window=big"}, nullptr,
                "choose one mode: --preview and --window were both given"},
        Refused{"SizeWithoutHeight", {"--window", "800"}, nullptr,
                "bad window size \"800\": give it as WIDTHxHEIGHT, e.g. 1280x720"},
        Refused{"ZeroWidth", {"--window", "0x600"}, nullptr, "bad window size \"0x600\": give it as WIDTHxHEIGHT, e.g. 1280x720"},
        Refused{"NegativeSize", {"--window", "-640x480"}, nullptr,
                "bad window size \"-640x480\": give it as WIDTHxHEIGHT, e.g. 1280x720"},
        Refused{"HugeSize", {"--window", "99999999x480"}, nullptr,
                "bad window size \"99999999x480\": give it as WIDTHxHEIGHT, e.g. 1280x720"},
        Refused{"SizeMissing", {"--window"}, nullptr, "--window needs a value"},
        Refused{"StopAfterNotANumber", {"--stop-after", "soon"}, nullptr,
                "bad --stop-after \"soon\": give a number of seconds, e.g. 10 or 2.5"},
        Refused{"StopAfterNegative", {"--stop-after", "-1"}, nullptr,
                "bad --stop-after \"-1\": give a number of seconds, e.g. 10 or 2.5"},
        Refused{"StopAfterTwice", {"--stop-after", "1", "--stop-after=2"}, nullptr, "--stop-after was given twice"},
        Refused{"FrameLogTwice", {"--frame-log", "a", "--frame-log", "b"}, nullptr, "--frame-log was given twice"},
        Refused{"FrameLogEmpty", {"--frame-log="}, nullptr, "--frame-log needs a file name"},
        Refused{"WindowIdNotANumber", {"--window-id", "0xzz"}, nullptr,
                "bad window id \"0xzz\": give it in hex (0x2a00004) or decimal"},
        Refused{"WindowIdZero", {"--window-id", "0"}, nullptr, "bad window id \"0\": give it in hex (0x2a00004) or decimal"},
        Refused{"FlagWithAValue", {"--root=yes"}, nullptr, "--root takes no value"},
        Refused{"TwoBundles", {"A.saver", "B.saver"}, nullptr, "more than one bundle given: \"A.saver\" and \"B.saver\""},
        Refused{"EmptyBundle", {""}, nullptr, "the bundle path is empty"},
        Refused{"PostWithoutName", {"--post"}, nullptr, "--post needs a value"},
        Refused{"PostWithAnEmptyName", {"--post="}, nullptr, "--post needs a notification name"},
        Refused{"PostWithABundle", {"--post", "n", "B.saver"}, nullptr, "--post takes only the notification name"},
        Refused{"PostWithStopAfter", {"--post", "n", "--stop-after", "1"}, nullptr, "--post takes only the notification name"},
        Refused{"ExplainWithStopAfter", {"--explain", "--stop-after", "2"}, nullptr, "--explain takes only a bundle"},
        Refused{"ExplainWithFrameLog", {"--explain", "--frame-log", "log"}, nullptr, "--explain takes only a bundle"},
        Refused{"ExplainAndPreview", {"--explain", "--preview"}, nullptr,
                "choose one mode: --explain and --preview were both given"},
        Refused{"InstallWithABundle", {"--install-xscreensaver", "B.saver"}, nullptr,
                "--install-xscreensaver takes nothing else"},
        Refused{"InstallBesideAnotherSaver", {"--install-xscreensaver", "--beside-other-saver"}, nullptr,
                "--beside-other-saver goes with --idle"},
        Refused{"IdleTimeUnknownUnit", {"--idle", "5q"}, nullptr,
                "bad idle time \"5q\": give minutes (10) or a number with a unit, e.g. 90s, 5m, 1h (1s to 24h)"},
        Refused{"IdleTimeZero", {"--idle", "0"}, nullptr,
                "bad idle time \"0\": give minutes (10) or a number with a unit, e.g. 90s, 5m, 1h (1s to 24h)"},
        Refused{"IdleTimeEmptyInline", {"--idle="}, nullptr,
                "bad idle time \"\": give minutes (10) or a number with a unit, e.g. 90s, 5m, 1h (1s to 24h)"},
        Refused{"IdleWithStopAfter", {"--idle", "--stop-after", "3"}, nullptr,
                "--idle runs until the session ends: it takes no --stop-after"},
        Refused{"IdleAndWindow", {"--idle", "--window", "640x480"}, nullptr,
                "choose one mode: --idle and --window were both given"},
        Refused{"BesideAnotherSaverAlone", {"--beside-other-saver"}, nullptr, "--beside-other-saver goes with --idle"},
        Refused{"BadXScreenSaverWindow", {"--root"}, "junk", "bad XSCREENSAVER_WINDOW \"junk\""}),
    [](const auto& info) { return std::string(info.param.name); });

// Every option --help shows is one the parser takes: help and parser cannot drift apart.
TEST(CommandLineHelp, EveryOptionItShowsIsTaken) {
  // The program name is passed in, so the usage lines checked below must carry this very name.
  std::string help = host::usageText("saverhost");
  // rfind with position 0 can match only at the start, so it gives 0 when the text begins with
  // this line and npos otherwise. Finding the line further down would not pass.
  EXPECT_EQ(help.rfind("Usage: saverhost [MODE] [--stop-after SECONDS] [--frame-log FILE] [BUNDLE]\n", 0), 0u) << help;
  // The other forms may stand anywhere in the text. Their seven leading spaces line them up under
  // the program name, "Usage: " being seven characters long.
  for (const char* line : {"       saverhost --post NAME\n", "       saverhost --explain [BUNDLE]\n",
                           "       saverhost --install-xscreensaver\n",
                           "       saverhost --idle [TIME] [--beside-other-saver] [--frame-log FILE] [BUNDLE]\n"})
    EXPECT_NE(help.find(line), std::string::npos) << line << help;
  // Takes a line only when exactly two spaces come before the dash, so the usage lines with seven
  // spaces are passed over. The name ends at the first character that is neither a lowercase
  // letter nor a dash: "  --window WxH" gives "--window". Just the first option on a line is
  // captured.
  std::regex optionAtLineStart(R"(^  (--?[a-z][a-z-]*))");
  std::istringstream lines(help);
  int shown = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // Lines that do not start with an option, such as headings and usage forms, are not counted.
    if (!std::regex_search(line, match, optionAtLineStart)) continue;
    ++shown;
    // The extra "1" gives options that need a value something to take. For a plain flag it is left
    // over as a bundle path.
    auto result = host::parseCommandLine({match[1].str(), "1"}, nullptr);
    // Only the unknown-option message counts as a failure. Other complaints are expected here:
    // "--window 1" is a bad size, and --install-xscreensaver takes nothing else, yet both show
    // that the parser knows the name.
    EXPECT_EQ(result.error.find("unknown option"), std::string::npos) << line << ": " << result.error;
  }
  // Keeps the loop from passing without having checked anything: if the help's layout changed so
  // that the pattern matched no line, the count would stay at 0.
  EXPECT_GE(shown, 15) << help;
}

}  // namespace
}  // namespace mw::test

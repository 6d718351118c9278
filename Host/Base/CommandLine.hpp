// The host's command line: which mode, for how long, where the frame log goes, which bundle.
// Pure text in, options or one error line out; nothing here touches the display or the bus.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace mw::host {

enum class HostMode {
  FullScreen,     // one view per screen; user input stops it
  Window,         // one full view in an ordinary window
  Preview,        // settings window with a small preview and an "Options…" button
  Configure,      // the settings window with the options sheet open at once
  ForeignWindow,  // draw into an existing X window
  Root,           // draw on the root window
  Post,           // post a distributed notification and exit
  Explain,        // tell which clip the saver would play and why, and exit
  InstallXScreenSaver,  // add the host to ~/.xscreensaver's programs list, and exit
  Idle,           // wait for the session to go idle, then show the saver full screen as a child
  Help,
  Version,        // print the version and exit
};

struct HostOptions {
  HostMode mode = HostMode::FullScreen;
  int width = 0, height = 0;     // Window
  unsigned long windowId = 0;    // ForeignWindow
  std::optional<double> stopAfterSeconds;
  std::string frameLogPath;      // empty: no frame log
  std::string bundlePath;        // empty: the default bundle
  std::string postName;          // Post
  std::optional<std::chrono::seconds> idleTime;  // Idle: empty means the time in the host's settings
  bool besideOtherSaver = false;                 // Idle: run even where another screen saver runs
};

struct CommandLineResult {
  std::optional<HostOptions> options;
  std::string error;  // one line without the program name, when options is empty
};

// args excludes the program name. xscreensaverWindow is $XSCREENSAVER_WINDOW (may be null): with no
// mode or with --root it means --window-id, as XScreenSaver hands its hacks their window that way.
CommandLineResult parseCommandLine(const std::vector<std::string>& args, const char* xscreensaverWindow);

// Parsers of single values, answering nothing for text that is not wholly a valid value.
std::optional<unsigned long> parseWindowId(const std::string& text);
std::optional<std::pair<int, int>> parseWindowSize(const std::string& text);
std::optional<double> parseSeconds(const std::string& text);
// An idle time: whole minutes ("10"), or a number with a unit ("90s", "5m", "1h"); 1 s to 24 h.
std::optional<std::chrono::seconds> parseIdleTime(const std::string& text);

std::string usageText(const std::string& programName);

}  // namespace mw::host

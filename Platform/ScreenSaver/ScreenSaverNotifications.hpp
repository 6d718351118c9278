// The distributed notifications of the screen saver system, as posted on the session bus. Constants
// only: any thread.
#pragma once

namespace mw {

// Posted when the screen saver stops: every saver process that gets it ends, whoever started it.
// The host posts it as it stops, the idle watcher to end the saver it started, and a saver's full
// views listen for it.
inline constexpr const char* kScreenSaverWillStopNotification = "com.apple.screensaver.willstop";

}  // namespace mw

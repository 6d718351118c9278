// Fixtures shared by the suites: temporary folders, clips made with ffmpeg, captured log lines,
// the main event loop, and access to the saver view's private members.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "MirawallSaverView.hpp"

namespace mw {

// Reaches the saver view's private members for tests.
struct MirawallSaverViewTestAccess {
  using V = MirawallSaverView;
  static auto moduleDefaults() { return V::moduleDefaults(); }
  static auto resolvedClipURL() { return V::resolvedClipURL(); }
  static auto customClipURL() { return V::customClipURL(); }
  static auto clipSearchDirs() { return V::clipSearchDirs(); }
  static auto newestPublishedClip() { return V::newestPublishedClip(); }
  static auto bundledSampleURL() { return V::bundledSampleURL(); }
  static auto pickedSummary() { return V::pickedSummary(); }
  static std::string& sharedClipFolder() { return V::sharedClipFolder(); }
  static void loadVideo(V& v) { v.loadVideo(); }
  static void play(V& v, const URL& url) { v.play(url); }
  static void fallBackToBundledSample(V& v) { v.fallBackToBundledSample(); }
  static void reloadClip(V& v) { v.reloadClip(); }
  static auto& playerLayer(V& v) { return v.playerLayer; }
  static auto& player(V& v) { return v.player; }
  static auto& looper(V& v) { return v.looper; }
  static bool& didRegisterStopObserver(V& v) { return v.didRegisterStopObserver; }
  static auto& statusObserver(V& v) { return v.statusObserver; }
  static bool& didFallBackToSample(V& v) { return v.didFallBackToSample; }
  static auto& configWindow(V& v) { return v.configWindow; }
  static auto& pickedPathLabel(V& v) { return v.pickedPathLabel; }
};

namespace test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Makes parent folders as needed and writes the bytes; answers the full path.
  std::string write(const std::string& relative, const std::string& bytes) const;
  std::string mkdir(const std::string& relative) const;

 private:
  std::string path_;
};

// Sets a file's modification time, in seconds since 1970.
void setModificationTime(const std::string& path, double seconds);

// Makes a clip with ffmpeg's lavfi sources; cached per (options) in the build tree so suites do not
// re-encode the same clip. `seconds` long, size WxH, at `fps`, H.264 in the container of the
// extension of `path`. Answers false when ffmpeg failed.
struct ClipSpec {
  int width = 320, height = 180;
  double seconds = 1.0;
  int fps = 30;
  std::string source = "testsrc2";  // any lavfi video source
  bool withAudio = false;
};
bool makeClip(const std::string& path, const ClipSpec& spec = {});

// Runs a shell command, answers its exit status.
int run(const std::string& command);

// Collects the log lines (messages only, without the prefix) written to standard error while it
// lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Stops capturing (if still running) and answers every message line seen.
  std::vector<std::string> lines();
  // The message lines that begin with the prefix.
  std::vector<std::string> linesStartingWith(const std::string& prefix);

 private:
  int savedFd_ = -1;
  std::string path_;
  bool done_ = false;
  std::vector<std::string> lines_;
};

// Spins the Qt event loop until the predicate holds or the timeout passes; answers the predicate.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Spins the event loop for the duration.
void spin(std::chrono::milliseconds duration);

// Points HOME-independent config (XDG_CONFIG_HOME) at a folder while it lives.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value);
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace test
}  // namespace mw

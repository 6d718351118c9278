// Fixtures shared by the suites: temporary folders, clips made with ffmpeg, captured log lines,
// the main event loop, and access to the saver view's private members.
#pragma once
#include <gtest/gtest.h>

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
  std::string filter = "";          // a filter chain after the source ("" for none)
  bool withAudio = false;
};
bool makeClip(const std::string& path, const ClipSpec& spec = {});

// A white clip, so that any bar, border or window over it shows as a dark pixel, with a small
// near-white dot moving across it (bright by every test's measure): a clip whose frames are all
// one picture is shown once and kept, and a test that counts frames or waits for later ones would
// starve on it.
ClipSpec whiteClip(int width = 320, int height = 180, double seconds = 2.0);
// Makes "white.mp4" (whiteClip()) in the folder and picks it in the saver's store under the
// configuration folder `configHome` (relative to the folder), as a user who chose it would;
// answers the clip's path, "" when ffmpeg failed.
std::string pickWhiteClip(const TempDir& dir, const std::string& configHome);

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
  // What was written so far, while capturing goes on (or every line, once it stopped).
  std::vector<std::string> linesSoFar() const;
  std::vector<std::string> linesSoFarStartingWith(const std::string& prefix) const;

 private:
  std::vector<std::string> read() const;
  int savedFd_ = -1;
  std::string path_;
  bool done_ = false;
  std::vector<std::string> lines_;
};

// The lines the saver and the platform wrote, in order; anything else a library may print is left
// out.
std::vector<std::string> saverLines(LogCapture& capture);

// Spins the Qt event loop until the predicate holds or the timeout passes; answers the predicate.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));
// Spins the event loop for the duration.
void spin(std::chrono::milliseconds duration);
// How many threads this process runs now: what a player or view left behind shows here.
int runningThreads();

// Runs the main queue up to here: every block submitted to it before the call has run when it
// returns (the queue runs its blocks in order). What a status handler hands the main thread has
// then been done, with no wait for a time.
void drainMainQueue();

// Where the player's timeline is, in seconds (a looping timeline's position runs on through every
// pass), or -1 when nothing plays: a test that needs playback to go on waits for it to get far.
double timelinePosition(AVQueuePlayer& player);

// For a test that must show that something does not happen, which no event can announce: spins
// the event loop for the duration and fails as soon as `happened` holds. `what` names what must
// not happen, for the failure; the duration is the time it would take to happen had the code
// been wrong, and each call says why it suffices.
::testing::AssertionResult nothingWithin(std::chrono::milliseconds duration, const std::string& what,
                                         const std::function<bool()>& happened);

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

// The length of the run of frames two views' lists have in common, from where they meet (within
// two frames of either's start) until one of them ends; 0 when they part before that.
template <typename Frame>
size_t commonRun(const std::vector<Frame>& a, const std::vector<Frame>& b) {
  for (int shift = -2; shift <= 2; ++shift) {
    const size_t inA = shift > 0 ? size_t(shift) : 0, inB = shift < 0 ? size_t(-shift) : 0;
    size_t n = 0;
    while (inA + n < a.size() && inB + n < b.size() && a[inA + n] == b[inB + n]) ++n;
    if (n > 0 && (inA + n == a.size() || inB + n == b.size())) return n;
  }
  return 0;
}

}  // namespace test
}  // namespace mw

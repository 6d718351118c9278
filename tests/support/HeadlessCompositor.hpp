// A Wayland compositor of the test's own: sway or weston on its headless backend with the pixman
// renderer, run as an unprivileged user that the fixture makes when the tests run as root (sway
// refuses root). Its socket lives in a runtime folder of its own; clients reach it through the
// socket's absolute path in WAYLAND_DISPLAY, whatever user they run as. It also takes screenshots
// (grim; weston-screenshooter under weston), types keys (wtype), moves a virtual pointer and
// drives sway by its IPC (swaymsg).
#pragma once
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace mw::test {

// The unprivileged user that compositors and desktop shells of the tests run as (they refuse
// root), made once and kept; the test's own user when it is not root.
bool compositorUser(unsigned& uid, unsigned& gid, std::string& why);

class HeadlessCompositor {
 public:
  enum class Kind { Sway, Weston };
  struct Options {
    Kind kind = Kind::Sway;
    int width = 1280, height = 720;
    // Outputs side by side, named HEADLESS-1, HEADLESS-2 ... under sway.
    int outputs = 1;
    // Appended to sway's configuration (bindings, bars); ignored by weston.
    std::string swayConfig;
    // sway only: run on the Wayland backend inside this compositor instead of headless. Each
    // output (WL-1, WL-2 ...) is then a window of that compositor, sized by it, and closing that
    // window takes the output away (closeNestedOutput), which a headless output cannot do.
    const HeadlessCompositor* inside = nullptr;
  };

  explicit HeadlessCompositor(const Options& options);
  HeadlessCompositor() : HeadlessCompositor(Options{}) {}
  ~HeadlessCompositor();
  HeadlessCompositor(const HeadlessCompositor&) = delete;
  HeadlessCompositor& operator=(const HeadlessCompositor&) = delete;

  // Whether the compositor answers; otherwise why not (for a skip or a failure message).
  bool ok() const { return !socket_.empty(); }
  const std::string& whyNot() const { return whyNot_; }
  // The program is installed (tests of a compositor skip without it).
  static bool available(Kind kind);

  Kind kind() const { return options_.kind; }
  // The absolute path of the Wayland socket, usable as WAYLAND_DISPLAY.
  const std::string& socket() const { return socket_; }
  // A client environment for this compositor: WAYLAND_DISPLAY set, DISPLAY removed (so that
  // nothing falls back to X), SWAYSOCK for sway, XDG_RUNTIME_DIR when the test has none.
  void applyTo(QProcessEnvironment& env) const;
  QProcessEnvironment clientEnvironment() const;
  // The compositor's own log so far.
  std::string log() const;

  // Runs a client to its end with this compositor's environment; answers its exit status (-1 when
  // it did not end within the timeout) and, optionally, its standard output.
  int runClient(const std::vector<std::string>& command, std::string* output = nullptr,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // sway only: one IPC command (or "-t get_outputs" and the like); answers the exit status.
  int swaymsg(const std::vector<std::string>& args, std::string* output = nullptr) const;
  // Closes the window that is this nested compositor's output `name` in the compositor it runs
  // in, as a user closing it would; answers the outer swaymsg's status.
  int closeNestedOutput(const std::string& name) const;
  // The names of the outputs (sway only).
  std::vector<std::string> outputNames() const;
  // A screenshot of every output (or one output), with the cursor drawn when asked; null on failure.
  // weston's shows every output and draws no cursor (it has one output here).
  QImage grab(bool withCursor = false, const std::string& output = "") const;
  // Types with wtype (sway: virtual keyboards), e.g. {"-k", "Escape"} or {"-M", "logo", "2"}.
  int type(const std::vector<std::string>& wtypeArgs) const;
  // A compositor that stops answering (SIGSTOP) and one that answers again (SIGCONT); the
  // destructor lets a paused one go on first, so that it can end.
  bool pause();
  bool resume();
  // The compositor goes away at once, as one that crashed (SIGKILL).
  void kill();

 private:
  bool startSway();
  bool startWeston();
  bool waitForReady(std::chrono::milliseconds timeout);
  std::vector<std::string> asCompositorUser(const std::vector<std::string>& command) const;

  Options options_;
  std::string dir_;  // the runtime folder, owned by the compositor's user
  std::string socket_, swaySocket_, whyNot_;
  unsigned uid_ = 0, gid_ = 0;
  QProcess process_;
  bool paused_ = false;
};

// A pointer device in a compositor that offers virtual pointers (sway). Make it before the client
// under test connects, so that the seat has a pointer when the client's windows appear.
class VirtualPointer {
 public:
  explicit VirtualPointer(const HeadlessCompositor& compositor);
  ~VirtualPointer();
  bool ok() const { return ready_; }
  // Relative motion in compositor pixels; answers once the compositor has taken it.
  bool move(double dx, double dy);
  // To a point of the whole layout of outputs (width by height pixels).
  bool moveTo(int x, int y, int layoutWidth, int layoutHeight);
  bool click();

 private:
  bool command(const std::string& line);
  QProcess process_;
  bool ready_ = false;
};

}  // namespace mw::test

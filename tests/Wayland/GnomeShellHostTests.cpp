// saverhost under a real headless GNOME Shell, as a GNOME user meets it: nothing of the Shell's
// (no permission dialog, no overview) stands over the saver, its windows carry the desktop
// entry's application id, and the first key, click, move or the Shell's own Super key ends it with
// status 0. One Shell serves the whole suite.
#include <gtest/gtest.h>

#include <functional>

#include "HeadlessGnomeShell.hpp"
#include "../Host/HostProcess.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

class GnomeShellHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (HeadlessGnomeShell::available()) shell_ = new HeadlessGnomeShell();
  }
  static void TearDownTestSuite() {
    delete shell_;
    shell_ = nullptr;
  }
  void SetUp() override {
    if (!shell_) GTEST_SKIP() << "gnome-shell is not installed";
    ASSERT_TRUE(shell_->ok()) << shell_->whyNot();
    ASSERT_FALSE(home_.pickWhiteClip().empty());
    env_ = home_.environment();
    env_.remove("QT_QPA_PLATFORM");
    shell_->applyTo(env_);
    frames_ = home_.path("frames.log");
  }
  // The application id of the window that has the keyboard, "" when none has.
  static std::string focusedApplication() {
    std::string id = shell_->eval("global.display.focus_window ? global.display.focus_window.get_wm_class() : ''");
    return id.size() >= 2 ? id.substr(1, id.size() - 2) : id;
  }
  // Full screen, drawing, and holding the keyboard: the moment a user's key would go to it.
  void startFullScreen(HostProcess& host) {
    ASSERT_TRUE(host.start({"--frame-log", frames_, "--stop-after", "120", MW_BUNDLE_DIR}, env_));
    ASSERT_TRUE(host.waitForStarted()) << host.errors();
    ASSERT_TRUE(waitUntil([&] { return readLines(frames_).size() > 5; }, 30s)) << host.errors();
    ASSERT_TRUE(waitUntil([&] { return focusedApplication() == "mirawall-saver"; }, 20s))
        << "the window with the keyboard: \"" << focusedApplication() << "\"\n" << host.errors();
  }

  static HeadlessGnomeShell* shell_;
  HostHome home_;
  QProcessEnvironment env_;
  std::string frames_;
};

HeadlessGnomeShell* GnomeShellHost::shell_ = nullptr;

TEST_F(GnomeShellHost, NoDialogStandsOverTheSaverAndTheFirstInputEndsIt) {
  ShellInput input(*shell_);
  ASSERT_TRUE(input.ok()) << input.error();
  struct Case {
    const char* name;
    std::function<bool()> act;
  };
  for (const Case& c : {Case{"a key", [&] { return input.key(30); }},
                        Case{"a click", [&] { return input.click(); }},
                        // mutter tells a window that came up under a still pointer of it only at
                        // the pointer's first motion, where the pointer then is: a hand on the
                        // mouse makes many.
                        Case{"a move of 15 px", [&] { return input.move(9, 12) && input.move(9, 12); }},
                        // The Shell's own overview key, which the saver cannot keep from it here.
                        Case{"the Super key", [&] { return input.key(125); }}}) {
    SCOPED_TRACE(c.name);
    HostProcess host;
    startFullScreen(host);
    if (HasFatalFailure()) return;
    EXPECT_EQ(shell_->modalCount(), 0) << "something of the Shell's stands over the saver";
    ASSERT_TRUE(c.act());
    EXPECT_EQ(host.finish(20s), 0) << host.errors();
    // The next case starts from the desktop again.
    shell_->eval("Main.overview.hide()");
    ASSERT_TRUE(waitUntil([&] { return shell_->modalCount() == 0; }, 20s));
  }
}

}  // namespace
}  // namespace mw::test

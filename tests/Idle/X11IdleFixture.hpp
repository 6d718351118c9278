// The idle watcher's fixture on an X server of the test's own (Xvfb), with input from xdotool.
#pragma once
#include <gtest/gtest.h>

#include "WatcherProcess.hpp"

namespace mw::test {

class X11Idle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok());
    ASSERT_FALSE(home_.pickWhiteClip().empty());
    env_ = home_.environment();
    display_.applyTo(env_);
    env_.remove("WAYLAND_DISPLAY");
    frames_ = home_.path("frames");
  }
  // Input as a user would give it: the pointer moves (a new place each time).
  void input() {
    position_ += 37;
    ASSERT_EQ(run("DISPLAY=" + display_.name() + " xdotool mousemove " + std::to_string(position_ % 1000) + " " +
                  std::to_string(position_ % 700)),
              0);
  }
  bool startWatcher(const std::string& time, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--idle", time, "--frame-log", frames_};
    args.insert(args.end(), more.begin(), more.end());
    return watcher_.start(args, env_) && watcher_.waitFor("saverhost: idle watcher: shows the saver after");
  }

  // Small screens: the savers these tests start play for real, several at a time.
  PrivateDisplay display_{640, 480};
  HostHome home_;
  QProcessEnvironment env_;
  std::string frames_;
  WatcherProcess watcher_;
  int position_ = 0;
};

}  // namespace mw::test

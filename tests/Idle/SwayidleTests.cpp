// swayidle, sway's own idle daemon, running the documented line on a headless sway of the test's
// own: after the idle time it runs the saver full screen, a key ends it (the saver sees the key,
// and swayidle's resume command tells every saver to stop), and it ends with status 0.
#include <gtest/gtest.h>

#include "HeadlessCompositor.hpp"
#include "WatcherProcess.hpp"

namespace mw::test {
namespace {

using namespace std::chrono_literals;

TEST(StartedBySwayidle, TheDocumentedLineShowsTheSaverAfterTheIdleTimeAndAKeyEndsItWithStatusZero) {
  if (!HeadlessCompositor::available(HeadlessCompositor::Kind::Sway)) GTEST_SKIP() << "sway is not installed";
  if (run("command -v swayidle >/dev/null 2>&1") != 0) GTEST_SKIP() << "swayidle is not installed (Debian package swayidle)";
  HeadlessCompositor::Options options;
  options.width = 640;
  options.height = 480;
  HeadlessCompositor compositor(options);
  ASSERT_TRUE(compositor.ok()) << compositor.whyNot();
  HostHome home;
  ASSERT_FALSE(home.pickWhiteClip().empty());
  auto env = home.environment();
  env.remove("QT_QPA_PLATFORM");
  compositor.applyTo(env);
  // "saverhost" found on the PATH, as the packaged one is.
  env.insert("PATH", QString(MW_BUILD_DIR ":") + env.value("PATH"));
  std::string frames = home.path("frames"), status = home.path("status"), log = home.path("log");

  const std::string documented = "swayidle -w timeout 300 'saverhost' resume 'saverhost --post com.apple.screensaver.willstop'";
  EXPECT_NE(readText(MW_SOURCE_DIR "/docs/starting.md").find("| `" + documented + "` |"), std::string::npos)
      << "docs/starting.md gives another line than " << documented;
  // The documented line with 2 s for 300, and the saver's frames, log and status kept in files.
  QProcess swayidle;
  swayidle.setProcessEnvironment(env);
  swayidle.setProcessChannelMode(QProcess::MergedChannels);
  auto begun = Clock::now();
  swayidle.start("swayidle", {"-w", "timeout", "2",
                              QString::fromStdString("saverhost --frame-log '" + frames + "' 2>'" + log + "'; echo $? > '" +
                                                     status + "'"),
                              "resume", "saverhost --post com.apple.screensaver.willstop"});
  ASSERT_TRUE(swayidle.waitForStarted(10000));
  ASSERT_TRUE(waitForFrameAfter(frames, 0)) << readText(log) << swayidle.readAll().toStdString() << compositor.log();
  EXPECT_GE(*firstFrameAfter(frames, 0) - monotonicSeconds(begun), 2.0) << "the saver came before the idle time";
  ASSERT_TRUE(waitUntil([&] { return readText(log).find("saverhost: started") != std::string::npos; }, 30s)) << readText(log);
  EXPECT_NE(readText(log).find("full-screen"), std::string::npos) << readText(log);

  // wtype waits a second before it types, so that its new keyboard has reached the saver.
  ASSERT_EQ(compositor.type({"-s", "1000", "-k", "Escape"}), 0);
  ASSERT_TRUE(waitUntil([&] { return !readText(status).empty(); }, 30s)) << readText(log);
  EXPECT_EQ(readText(status), "0\n") << readText(log);

  swayidle.terminate();
  if (!swayidle.waitForFinished(10000)) swayidle.kill();
  swayidle.waitForFinished(10000);
}

}  // namespace
}  // namespace mw::test

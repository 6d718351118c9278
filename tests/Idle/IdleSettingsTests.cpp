// How the watcher is set up: the idle time on its command line, the settings window's row
// "Start when the computer is idle for N minutes" with the autostart entry it writes and removes,
// the set time that "--idle" without TIME uses, and --explain telling the idle source.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDBusConnection>
#include <QLabel>
#include <QSpinBox>
#include <filesystem>

#include "CommandLine.hpp"
#include "IdleSettings.hpp"
#include "IdleStartControls.hpp"
#include "X11IdleFixture.hpp"

namespace mw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::parseCommandLine;
using host::parseIdleTime;

// An empty optional marks a text that must be refused. A bare number counts as minutes, so "10"
// gives 600 seconds, while "90s" stays 90. The range runs up to one whole day, the end included:
// "1440" and "24h" both give 86400, "1441" and "25h" are refused, and so is zero in either form.
TEST(IdleCommandLine, TimesAreMinutesOrCarryTheirUnit) {
  const std::vector<std::pair<std::string, std::optional<long>>> cases = {
      {"10", 600}, {"1", 60}, {"90s", 90}, {"5m", 300}, {"1h", 3600}, {"24h", 86400}, {"1440", 86400},
      {"0", std::nullopt}, {"0s", std::nullopt}, {"25h", std::nullopt}, {"1441", std::nullopt}, {"5x", std::nullopt},
      {"", std::nullopt}, {"-5", std::nullopt}, {"1.5m", std::nullopt}, {"m", std::nullopt}, {"5 m", std::nullopt},
      {"99999999s", std::nullopt}};
  for (const auto& [text, seconds] : cases) {
    auto parsed = parseIdleTime(text);
    // The -1 stands in for a refused text, so that a wrong refusal fails with a readable mismatch
    // and the empty optional is not dereferenced.
    if (seconds)
      EXPECT_EQ(parsed ? parsed->count() : -1, *seconds) << text;
    else
      EXPECT_FALSE(parsed) << text;
  }
}

// The word after --idle may be a time or already the bundle: "Saver.saver" is taken as the path,
// but "5q" is an error and does not pass as a bundle name.
TEST(IdleCommandLine, TheTimeIsOptionalAndTheBundleMayFollow) {
  auto withTime = parseCommandLine({"--idle", "5m", "/some/Saver.saver"}, nullptr);
  ASSERT_TRUE(withTime.options) << withTime.error;
  EXPECT_EQ(withTime.options->mode, host::HostMode::Idle);
  EXPECT_EQ(withTime.options->idleTime, std::chrono::seconds(300));
  EXPECT_EQ(withTime.options->bundlePath, "/some/Saver.saver");

  auto bare = parseCommandLine({"--idle", "Saver.saver"}, nullptr);
  ASSERT_TRUE(bare.options) << bare.error;
  // The time stays empty here and no default is filled in, which lets the watcher tell "not given"
  // from a given time and use the set one.
  EXPECT_FALSE(bare.options->idleTime);
  EXPECT_EQ(bare.options->bundlePath, "Saver.saver");

  auto inlineTime = parseCommandLine({"--idle=90s", "--beside-other-saver"}, nullptr);
  ASSERT_TRUE(inlineTime.options) << inlineTime.error;
  EXPECT_EQ(inlineTime.options->idleTime, std::chrono::seconds(90));
  EXPECT_TRUE(inlineTime.options->besideOtherSaver);

  // --beside-other-saver, accepted above together with --idle, is refused alone; --stop-after and
  // --window are refused beside --idle. Only the first list spells out its type, because the loop
  // deduces the element type from it.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--idle", "5q"}, {"--idle", "0"},
                                              {"--idle", "--stop-after", "3"}, {"--beside-other-saver"},
                                              {"--idle", "--window", "640x480"}}) {
    auto result = parseCommandLine(bad, nullptr);
    EXPECT_FALSE(result.options) << bad[1];
    EXPECT_FALSE(result.error.empty());
  }
}

class IdleStartRow : public ::testing::Test {
 protected:
  // Declared first because the two members below build their paths from it, and members are
  // initialised in order of declaration.
  TempDir tmp_;
  ScopedEnv config_{"XDG_CONFIG_HOME", tmp_.path() + "/config"};
  std::string entry_ = tmp_.path() + "/config/autostart/saverhost-idle.desktop";
};

TEST_F(IdleStartRow, TurningItOnWritesTheAutostartEntryAndTurningItOffRemovesIt) {
  // The space in the folder name is deliberate: the Exec line must then put the program in quotes,
  // which the plain /usr/bin path in the next test does without.
  const std::string program = "/opt/Mira wall/bin/saverhost";
  host::IdleStartControls row(program);
  auto* box = row.findChild<QCheckBox*>("startWhenIdle");
  auto* minutes = row.findChild<QSpinBox*>("idleMinutes");
  ASSERT_TRUE(box && minutes);
  EXPECT_EQ(box->text().toStdString() + " " + std::to_string(minutes->value()) + " minutes",
            "Start when the computer is idle for 10 minutes");
  EXPECT_FALSE(box->isChecked());

  // The number is set before the click, so the click has to store 7 and not the 10 shown at first.
  minutes->setValue(7);
  box->click();
  ASSERT_TRUE(fs::exists(entry_));
  std::string text = readText(entry_);
  EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos) << text;
  // The entry carries no time. The 7 goes to saverhost.ini, where the watcher looks when --idle
  // comes without one.
  EXPECT_NE(text.find("\nExec=\"/opt/Mira wall/bin/saverhost\" --idle\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nX-GNOME-Autostart-enabled=true\n"), std::string::npos) << text;
  // isHidden() and not isVisible(): the row itself is never shown, so isVisible() would be false
  // for a note that was meant to be seen as well.
  EXPECT_TRUE(row.findChild<QLabel*>("idleStartNote")->isHidden());
  EXPECT_EQ(host::IdleSettings::minutes(), 7);
  EXPECT_NE(readText(tmp_.path() + "/config/saverhost/saverhost.ini").find("IdleMinutes=7"), std::string::npos);

  // A new window shows what is set.
  host::IdleStartControls again(program);
  EXPECT_TRUE(again.findChild<QCheckBox*>("startWhenIdle")->isChecked());
  EXPECT_EQ(again.findChild<QSpinBox*>("idleMinutes")->value(), 7);

  box->click();
  EXPECT_FALSE(fs::exists(entry_));
  EXPECT_FALSE(box->isChecked());
}

TEST_F(IdleStartRow, BesideADesktopsOwnScreenSaverTheEntryRunsTheWatcherBesideIt) {
  // As GNOME Shell and KDE Plasma serve it.
  auto desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop-shell");
  ASSERT_TRUE(desktop.registerService("org.freedesktop.ScreenSaver"));
  host::IdleStartControls row("/usr/bin/saverhost");
  row.findChild<QCheckBox*>("startWhenIdle")->click();
  EXPECT_NE(readText(entry_).find("\nExec=/usr/bin/saverhost --idle --beside-other-saver\n"), std::string::npos) << readText(entry_);
  auto* note = row.findChild<QLabel*>("idleStartNote");
  EXPECT_FALSE(note->isHidden());
  EXPECT_NE(note->text().toStdString().find("(org.freedesktop.ScreenSaver, served by "), std::string::npos) << note->text().toStdString();
  // The name is given back explicitly, since disconnecting by name does not close the connection
  // while the local copy still refers to it.
  desktop.unregisterService("org.freedesktop.ScreenSaver");
  QDBusConnection::disconnectFromBus("desktop-shell");
}

TEST_F(IdleStartRow, AnEntryThatCannotBeWrittenIsToldAndTheBoxGoesBack) {
  // A file where the autostart folder belongs.
  tmp_.write("config/autostart", "not a folder");
  // With a plain file in the folder's place the entry cannot be created even by root, whom mere
  // permission bits would not stop.
  host::IdleStartControls row("/usr/bin/saverhost");
  auto* box = row.findChild<QCheckBox*>("startWhenIdle");
  // The same label that explains the desktop's own saver in the test above carries the error here.
  auto* error = row.findChild<QLabel*>("idleStartNote");
  box->click();
  EXPECT_FALSE(box->isChecked());
  EXPECT_FALSE(error->isHidden());
  EXPECT_NE(error->text().toStdString().find("cannot write " + entry_), std::string::npos) << error->text().toStdString();
}

TEST_F(X11Idle, WithoutATimeTheWatcherUsesTheSetOne) {
  // Written before the watcher starts, and with 7 because the default is 10: a watcher that
  // ignored the file would announce another time.
  home_.dir().write("config/saverhost/saverhost.ini", "[General]\nIdleMinutes=7\n");
  ASSERT_TRUE(watcher_.start({"--idle"}, env_));
  ASSERT_TRUE(watcher_.waitFor("saverhost: idle watcher: shows the saver after 7 minutes without input")) << watcher_.errors();
}

TEST_F(X11Idle, ExplainTellsTheIdleSource) {
  HostProcess host;
  ASSERT_TRUE(host.start({"--explain"}, env_));
  ASSERT_EQ(host.finish(), 0);
  EXPECT_NE(host.output().find("Idle source for --idle: the X server's screen saver (MIT-SCREEN-SAVER) on " + display_.name() + "\n"),
            std::string::npos)
      << host.output();
  // Nothing was set in this home, so the defaults appear: off, and 10 minutes.
  EXPECT_NE(host.output().find("Start when idle: off, after 10 minutes (" + home_.path("config") + "/autostart/saverhost-idle.desktop)"),
            std::string::npos)
      << host.output();
}

}  // namespace
}  // namespace mw::test

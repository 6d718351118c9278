// Any program on the session bus may ask the watcher's org.freedesktop.ScreenSaver to keep the
// saver away, as often as it likes and with reasons as long as it likes: the watcher keeps a few
// requests per caller and a few hundred in all, refuses the rest with an error, logs each text cut
// short, and forgets a caller's requests when it leaves. A real request keeps working beside a
// flood.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <sstream>

#include "X11IdleFixture.hpp"

namespace mw::test {
namespace {

constexpr int kPerCaller = 32, kInAll = 512;

QDBusReply<uint> inhibitThrough(const QDBusConnection& bus, const QString& application, const QString& reason) {
  QDBusInterface screenSaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", bus);
  return screenSaver.call("Inhibit", application, reason);
}

size_t longestLine(const std::string& text) {
  std::istringstream in(text);
  size_t longest = 0;
  for (std::string line; std::getline(in, line);) longest = std::max(longest, line.size());
  return longest;
}

TEST_F(X11Idle, OneCallersFloodIsBoundedCutShortInTheLogAndEndsWhenItLeaves) {
  ASSERT_TRUE(startWatcher("1h")) << watcher_.errors();
  const QString longReason(100000, u'x');
  int granted = 0, refused = 0;
  {
    auto flood = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "flood");
    for (int i = 0; i < 3 * kPerCaller; ++i) {
      auto reply = inhibitThrough(flood, "flood", longReason + QString::number(i));
      if (reply.isValid()) ++granted;
      else if (reply.error().type() == QDBusError::LimitsExceeded) ++refused;
    }
    EXPECT_EQ(granted, kPerCaller);
    EXPECT_EQ(refused, 2 * kPerCaller);
    // Another program's request still holds.
    auto player = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "player");
    auto film = inhibitThrough(player, "film player", "playing a film");
    EXPECT_TRUE(film.isValid()) << film.error().message().toStdString();
    EXPECT_TRUE(watcher_.waitFor("film player (playing a film) asks that the saver stay away")) << watcher_.errors().substr(0, 4000);
    QDBusConnection::disconnectFromBus("player");
    QDBusConnection::disconnectFromBus("flood");
  }
  // Each of the flood's requests ends once it leaves, and the film player's once it leaves.
  ASSERT_TRUE(watcher_.waitFor("left the session bus: its request ends", kPerCaller + 1)) << watcher_.errors().substr(0, 4000);
  EXPECT_EQ(watcher_.count("refused a request of flood"), 1) << "a refusal is logged once per caller";
  // Each reason was 100,000 characters; the log holds a line's worth of each.
  EXPECT_LT(longestLine(watcher_.errors()), 400u);
  EXPECT_LT(watcher_.errors().size(), 64u * 1024);
}

TEST_F(X11Idle, ManyCallersTogetherAreBoundedInAll) {
  ASSERT_TRUE(startWatcher("1h")) << watcher_.errors();
  int granted = 0, refused = 0;
  std::vector<QString> names;
  for (int caller = 0; caller * kPerCaller < kInAll + kPerCaller; ++caller) {
    names.push_back(QStringLiteral("caller-%1").arg(caller));
    auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, names.back());
    for (int i = 0; i < kPerCaller; ++i) {
      auto reply = inhibitThrough(bus, names.back(), "one of many");
      if (reply.isValid()) ++granted;
      else if (reply.error().type() == QDBusError::LimitsExceeded) ++refused;
    }
  }
  EXPECT_EQ(granted, kInAll);
  EXPECT_EQ(refused, kPerCaller);
  for (const auto& name : names) QDBusConnection::disconnectFromBus(name);
  EXPECT_TRUE(watcher_.waitFor("left the session bus: its request ends", kInAll)) << watcher_.errors().substr(0, 4000);
}

}  // namespace
}  // namespace mw::test

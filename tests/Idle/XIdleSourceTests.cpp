// The two idle sources that read an X connection of their own, in process on an X server of the
// test's own: each reads the server's events from the event loop (idle, then input), and tells
// once, with the watcher's line, that the server went away.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "IdleSource.hpp"
#include "PrivateDisplay.hpp"
#include "XScreenSaverIdleSource.hpp"
#include "XSyncIdleSource.hpp"

namespace mw::test {
namespace {

struct XSourceCase {
  const char* name;
  std::function<std::unique_ptr<host::IdleSource>(std::string&)> open;
  // The X server's own screen saver counts whole seconds.
  std::chrono::milliseconds timeout;
};

void PrintTo(const XSourceCase& source, std::ostream* out) { *out << source.name; }

class XIdleSource : public ::testing::TestWithParam<XSourceCase> {};

TEST_P(XIdleSource, ReadsIdleAndInputThenTellsOnceThatTheServerWentAway) {
  PrivateDisplay display(320, 240);
  ASSERT_TRUE(display.ok());
  ScopedEnv onDisplay("DISPLAY", display.name());
  std::string why;
  auto source = GetParam().open(why);
  ASSERT_TRUE(source) << why;
  int idled = 0, resumed = 0;
  std::vector<std::string> lost;
  QObject::connect(source.get(), &host::IdleSource::idled, [&] { ++idled; });
  QObject::connect(source.get(), &host::IdleSource::resumed, [&] { ++resumed; });
  QObject::connect(source.get(), &host::IdleSource::lost, [&](const QString& text) { lost.push_back(text.toStdString()); });
  ASSERT_TRUE(source->start(GetParam().timeout, why)) << why;

  ASSERT_TRUE(waitUntil([&] { return idled == 1; })) << "no idle from the X server";
  ASSERT_EQ(run("DISPLAY=" + display.name() + " xdotool mousemove 100 100"), 0);
  ASSERT_TRUE(waitUntil([&] { return resumed == 1; })) << "no input from the X server";

  display.kill();
  ASSERT_TRUE(waitUntil([&] { return !lost.empty(); })) << "the server's end went unnoticed";
  EXPECT_EQ(lost.front(), "the X server at \"" + display.name() + "\" closed the connection");
  // A closed connection stays readable: the event loop must not read it, nor tell of its end, again.
  source->restart();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(lost.size(), 1u);
  // The source goes without a request to the dead connection.
  source.reset();
}

INSTANTIATE_TEST_SUITE_P(
    XConnections, XIdleSource,
    ::testing::Values(
        XSourceCase{"XSync",
                    [](std::string& why) -> std::unique_ptr<host::IdleSource> { return host::XSyncIdleSource::open(why); },
                    std::chrono::milliseconds(300)},
        XSourceCase{"XScreenSaver",
                    [](std::string& why) -> std::unique_ptr<host::IdleSource> {
                      return host::XScreenSaverIdleSource::open(why);
                    },
                    std::chrono::seconds(1)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mw::test

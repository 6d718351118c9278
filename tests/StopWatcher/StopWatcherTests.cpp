// The stop watcher: which starts install the observer of "com.apple.screensaver.willstop", and that the notification then ends the process with status 0.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cmath>
#include <limits>

#include "Foundation/NSDistributedNotificationCenter.hpp"
#include "PrivateSessionBus.hpp"
#include "Testing/PlatformTesting.hpp"
#include "TestSupport.hpp"

namespace mw {
namespace {

using test::waitUntil;

// Starts real saver views and checks the observer they leave on the distributed centre, then what
// a notification does to the process. The in-process cases compare the view's registration flag
// and the centre's observer count with a count taken beforehand, because observers from earlier
// cases may still be installed. Cases that may end the process run this same program again as a
// child, which picks its scenario from an environment variable, and the parent judges it by exit
// status and output together. Parent and child must share one bus for the parent's post to arrive.
constexpr const char* kWillStop = "com.apple.screensaver.willstop";
constexpr const char* kChildCase = "MW_STOPWATCHER_CHILD";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool inChild() { return std::getenv(kChildCase) != nullptr; }
// The check comes first because a std::string cannot be built from the null that getenv gives for
// an unset variable.
std::string childCase() { return inChild() ? std::getenv(kChildCase) : ""; }

// Every process of this suite (and the children it starts) talks on a bus of its own, so that the
// notifications posted here end nobody else, and nobody else's end these.
class OwnBusEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // A child stays on the bus it inherits from its parent. With a bus of its own it would never
    // hear what the parent posts.
    if (!inChild()) bus_ = std::make_unique<test::PrivateSessionBus>();
  }
  void TearDown() override { bus_.reset(); }

 private:
  std::unique_ptr<test::PrivateSessionBus> bus_;
};
// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] auto* const ownBus = ::testing::AddGlobalTestEnvironment(new OwnBusEnvironment);

class StopWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    PlatformTesting::setClassBundlePath("MirawallSaverView", MW_BUNDLE_DIR);
    ASSERT_TRUE(NSDistributedNotificationCenter::defaultCenter()->isConnected()) << "no session bus";
  }
  static std::shared_ptr<MirawallSaverView> makeView(double width, double height, bool preview) {
    return MirawallSaverView::initWithFrame(NSMakeRect(0, 0, width, height), preview);
  }
  static bool watching(MirawallSaverView& view) { return MirawallSaverViewTestAccess::didRegisterStopObserver(view); }
  static int observers() { return NSDistributedNotificationCenter::defaultCenter()->observerCount(); }

  test::TempDir dir_;
  // Must stay below dir_: members are built in declaration order, so the path exists when it is
  // read here, and this one is destroyed before the directory is.
  test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.path()};
};

struct SizeCase {
  const char* name;
  double width, height;
  bool preview;
  // Whether the first start is expected to install the observer: at least 640 wide, at least 480
  // high, and not a preview.
  bool qualifies;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter by name
// instead of as raw bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class StopWatcherSize : public StopWatcher, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StopWatcherSize, FirstStartInstallsTheObserverOnlyWhenLargeEnoughAndNotAPreview) {
  const auto& c = GetParam();
  auto view = makeView(c.width, c.height, c.preview);
  ASSERT_TRUE(view);
  int before = observers();
  view->startAnimation();
  EXPECT_EQ(watching(*view), c.qualifies);
  EXPECT_EQ(observers() - before, c.qualifies ? 1 : 0);
  view->stopAnimation();
}

// The limits are inclusive, and the half-pixel cases catch a size rounded before the comparison:
// 639.5 would become 640 and pass. Every ordered comparison with NaN is false, so a check phrased
// as "reject when width < 640" would let NaN through, whereas these cases expect it to be refused.
INSTANTIATE_TEST_SUITE_P(
    Limits, StopWatcherSize,
    ::testing::Values(SizeCase{"FullHD", 1920, 1080, false, true}, SizeCase{"ExactlyTheLimits", 640, 480, false, true},
                      SizeCase{"HalfAPixelTooNarrow", 639.5, 1080, false, false},
                      SizeCase{"HalfAPixelTooLow", 1920, 479.5, false, false},
                      SizeCase{"WidthNotANumber", kNaN, 1080, false, false},
                      SizeCase{"HeightNotANumber", 1920, kNaN, false, false},
                      SizeCase{"PreviewAtFullHD", 1920, 1080, true, false},
                      SizeCase{"PreviewAtTheLimits", 640, 480, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StopWatcher, PreviewNeverInstallsHoweverOftenItStarts) {
  auto view = makeView(1920, 1080, true);
  ASSERT_TRUE(view);
  int before = observers();
  for (int i = 0; i < 3; ++i) {
    view->startAnimation();
    view->stopAnimation();
  }
  // Growing the view and starting again shows that being a preview decides, not the size or the
  // number of starts.
  view->setFrameSize(NSSize{2560, 1440});
  view->startAnimation();
  EXPECT_FALSE(watching(*view));
  EXPECT_EQ(observers(), before);
}

TEST_F(StopWatcher, InstallsOncePerViewAndEachViewInstallsItsOwn) {
  auto first = makeView(1920, 1080, false);
  auto second = makeView(1280, 720, false);
  ASSERT_TRUE(first && second);
  int before = observers();
  for (int i = 0; i < 3; ++i) {
    first->startAnimation();
    first->stopAnimation();
  }
  // Three starts of the first view add one observer, not three. The second view's start then
  // brings the difference to 2, and the first still counts as watching although it has been
  // stopped.
  EXPECT_EQ(observers() - before, 1);
  second->startAnimation();
  EXPECT_TRUE(watching(*first));
  EXPECT_TRUE(watching(*second));
  EXPECT_EQ(observers() - before, 2);
}

TEST_F(StopWatcher, ALaterStartAtALargeEnoughSizeInstallsIt) {
  auto view = makeView(320, 180, false);
  ASSERT_TRUE(view);
  int before = observers();
  view->startAnimation();
  view->stopAnimation();
  EXPECT_FALSE(watching(*view));
  // The refused start at 320x180 must not settle the matter for good: the size is looked at again
  // on the next start, when 800x600 passes.
  view->setFrameSize(NSSize{800, 600});
  view->startAnimation();
  EXPECT_TRUE(watching(*view));
  EXPECT_EQ(observers() - before, 1);
}

// The "ends the process" cases run in a child: this program again, with one child case named in the
// environment. A child prints "ready" once its views have started, and "still running" if the
// notification has not ended it after a while.
struct ChildRun {
  // These defaults fail the callers' status checks, so a child that could not be started is never
  // taken for a success.
  int status = -1;
  bool normalExit = false;
  std::string output;
};

// Runs one child scenario and collects its exit and output. With parentPosts it reads until
// "ready" appears, then posts about every 300 ms while the child lives, both loops sharing one
// 60-second deadline; otherwise the child posts to itself and this only waits.
ChildRun runChild(const std::string& which, bool parentPosts) {
  QProcess child;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(kChildCase, QString::fromStdString(which));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=StopWatcherChild.Runs"), QStringLiteral("--gtest_also_run_disabled_tests")});
  ChildRun run;
  if (!child.waitForStarted(20000)) return run;
  if (parentPosts) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The search covers all output so far, since "ready" may arrive split over two reads. Checking
    // the state ends the loop early if the child dies first.
    while (child.state() == QProcess::Running && run.output.find("ready") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      child.waitForReadyRead(200);
      run.output += child.readAll().toStdString();
    }
    // From another process, with contents the handler must ignore; again until the child ends, as
    // the bus may take the child's subscription a moment after the child said it is ready.
    while (child.state() == QProcess::Running && std::chrono::steady_clock::now() < deadline) {
      NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kWillStop, "some other sender");
      child.waitForFinished(300);
    }
  }
  // Longer than the 30 seconds a child spins at most, so one that the notification did not end can
  // still print "still running" and exit by itself.
  child.waitForFinished(120000);
  run.output += child.readAll().toStdString();
  run.normalExit = child.exitStatus() == QProcess::NormalExit;
  run.status = child.exitCode();
  return run;
}

TEST_F(StopWatcher, NotificationFromAnotherProcessEndsAWatchingProcessWithStatusZero) {
  auto run = runChild("watching-waits-for-parent", true);
  EXPECT_TRUE(run.normalExit) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  // Status 0 alone proves little, because a child whose test simply passes also exits with 0.
  // "ready" shows that it reached the wait, and the missing "still running" shows that it was
  // ended there.
  EXPECT_NE(run.output.find("ready"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
}

TEST_F(StopWatcher, ObserverOutlivesTheViewThatInstalledIt) {
  auto run = runChild("watching-view-destroyed", false);
  EXPECT_TRUE(run.normalExit) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("still running"), std::string::npos) << run.output;
}

TEST_F(StopWatcher, BeforeAnyQualifyingStartTheNotificationHasNoEffect) {
  auto run = runChild("nothing-qualifies", false);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("still running"), std::string::npos) << run.output;
}

// Only meaningful inside a child started by the tests above.
TEST(StopWatcherChild, Runs) {
  if (!inChild()) GTEST_SKIP() << "runs only as the child of another test";
  test::TempDir dir;
  test::ScopedEnv config("XDG_CONFIG_HOME", dir.path());
  PlatformTesting::setClassBundlePath("MirawallSaverView", MW_BUNDLE_DIR);
  auto* center = NSDistributedNotificationCenter::defaultCenter();
  ASSERT_TRUE(center->isConnected());
  const std::string which = childCase();
  std::vector<std::shared_ptr<MirawallSaverView>> views;
  // A failed ASSERT_TRUE leaves only this lambda, not the test. The vector keeps each view alive
  // after the lambda returns.
  auto start = [&](double w, double h, bool preview) {
    auto v = MirawallSaverView::initWithFrame(NSMakeRect(0, 0, w, h), preview);
    ASSERT_TRUE(v);
    v->startAnimation();
    views.push_back(v);
  };
  if (which == "nothing-qualifies") {
    // Each start breaks a single condition: a preview at full size, then one pixel too narrow,
    // then one pixel too low.
    start(1920, 1080, true);
    start(639, 480, false);
    start(640, 479, false);
  } else {
    start(640, 480, false);
  }
  // Drops the references held here before the notification is posted, so the observer has to work
  // without help from this case.
  if (which == "watching-view-destroyed") views.clear();
  std::printf("ready\n");
  // Standard output is a pipe here and therefore buffered. Without the flush the parent would not
  // see "ready" while the child waits.
  std::fflush(stdout);
  if (which != "watching-waits-for-parent") center->postNotificationName(kWillStop);
  // The child that should survive always spends its whole wait, so that is kept to 2 seconds. The
  // others are expected to end during the spin and reach 30 seconds only on failure.
  test::spin(std::chrono::seconds(which == "nothing-qualifies" ? 2 : 30));
  std::printf("still running\n");
  std::fflush(stdout);
}

}  // namespace
}  // namespace mw

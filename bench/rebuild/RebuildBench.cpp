// Rebuild latency and resident memory of a live saver view in a window on the display.
//
// Rebuilds alternate between a pick (the store names clip A, then the view reloads, as the
// options sheet does after its open panel) and "Use My Wallpaper" (clearClip: nothing picked,
// nothing published, so the bundled sample, clip B, plays). Each rebuild is timed from the call
// to the first presented frame at the start of the new clip; the next one begins right after, so
// any late frame of the old clip sits past its first frame and cannot be mistaken for the new one.
// Resident memory is read after the first rebuild and after the last.
//
// The soak plays clip A in its loop and reads resident memory once a second; it prints the value
// after the first minute (or the first fifth of a shorter run), the last value, and the slope of a
// least-squares line through the samples after the first.
//
// Usage: bench_rebuild --work DIR --clip-a A --clip-b B [--rebuilds N] [--soak-seconds S]
//                      [--window WxH]
// Prints key=value lines on standard output; the view's log goes to standard error.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MirawallSaverView.hpp"
#include "Testing/PlatformTesting.hpp"
#include "TestSupport.hpp"

namespace {

using Access = mw::MirawallSaverViewTestAccess;
namespace fs = std::filesystem;

struct Options {
  std::string work, clipA, clipB;
  int rebuilds = 100;
  int soakSeconds = 0;
  int width = 640, height = 360;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--work") o.work = value;
    else if (key == "--clip-a") o.clipA = value;
    else if (key == "--clip-b") o.clipB = value;
    else if (key == "--rebuilds") o.rebuilds = std::atoi(value.c_str());
    else if (key == "--soak-seconds") o.soakSeconds = std::atoi(value.c_str());
    else if (key == "--window") {
      if (std::sscanf(value.c_str(), "%dx%d", &o.width, &o.height) != 2) return false;
    } else {
      return false;
    }
  }
  return !o.work.empty() && !o.clipA.empty() && !o.clipB.empty() && o.rebuilds >= 1 && o.width > 0 && o.height > 0;
}

long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Spins the event loop until the predicate holds or the time is up.
template <typename Predicate>
bool spinUntil(Predicate done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * double(v.size() - 1) + 0.5))];
}

int run(const Options& o) {
  fs::create_directories(o.work + "/shared");
  fs::create_directories(o.work + "/Bench.saver/Contents/Resources");
  fs::copy_file(o.clipB, o.work + "/Bench.saver/Contents/Resources/sample.mp4", fs::copy_options::overwrite_existing);
  Access::sharedClipFolder() = o.work + "/shared";
  mw::PlatformTesting::setClassBundlePath("MirawallSaverView", o.work + "/Bench.saver");
  auto store = Access::moduleDefaults();
  if (!store) {
    std::fprintf(stderr, "bench_rebuild: no preference store\n");
    return 1;
  }
  store->setObject(o.clipA, mw::MirawallSaverView::kCustomClipPathKey);
  store->synchronize();

  auto view = mw::MirawallSaverView::initWithFrame(mw::NSMakeRect(0, 0, o.width, o.height), false);
  if (!view || !view->viewWindow()) {
    std::fprintf(stderr, "bench_rebuild: the view could not be made\n");
    return 1;
  }
  // A frame at the very start of a clip: the first one a rebuild presents.
  const double startOfClip = 0.5 / 30;
  int framesAtStart = 0;
  long framesPresented = 0;
  view->setPresentedFrameHandler([&](double position) {
    ++framesPresented;
    if (position < startOfClip) ++framesAtStart;
  });
  view->viewWindow()->show();
  view->startAnimation();
  if (!spinUntil([&] { return framesAtStart > 0; }, 20000)) {
    std::fprintf(stderr, "bench_rebuild: the first clip never reached the screen\n");
    return 1;
  }

  std::vector<double> ms;
  long rssAfterFirst = 0;
  int failures = 0;
  for (int i = 0; i < o.rebuilds; ++i) {
    framesAtStart = 0;
    QElapsedTimer timer;
    timer.start();
    if (i % 2 == 0) {
      view->clearClip();
    } else {
      store->setObject(o.clipA, mw::MirawallSaverView::kCustomClipPathKey);
      store->synchronize();
      Access::reloadClip(*view);
    }
    if (!spinUntil([&] { return framesAtStart > 0; }, 5000)) {
      ++failures;
      continue;
    }
    ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    if (i == 0) rssAfterFirst = residentKilobytes();
    // The course of resident memory, ten points over the run.
    if (o.rebuilds >= 10 && (i + 1) % (o.rebuilds / 10) == 0) {
      std::printf("rss_after_rebuild_%d_kb=%ld\n", i + 1, residentKilobytes());
      std::fflush(stdout);
    }
  }
  long rssAfterAll = residentKilobytes();
  std::printf("rebuilds=%d\nrebuild_failures=%d\nrebuild_ms_median=%.2f\nrebuild_ms_p90=%.2f\nrebuild_ms_max=%.2f\n",
              o.rebuilds, failures, median(ms), percentile(ms, 0.9), ms.empty() ? 0.0 : *std::max_element(ms.begin(), ms.end()));
  std::printf("rss_after_first_rebuild_kb=%ld\nrss_after_all_rebuilds_kb=%ld\n", rssAfterFirst, rssAfterAll);
  std::fflush(stdout);

  if (o.soakSeconds > 0) {
    store->setObject(o.clipA, mw::MirawallSaverView::kCustomClipPathKey);
    store->synchronize();
    Access::reloadClip(*view);
    const int baselineAt = std::min(60, std::max(1, o.soakSeconds / 5));
    std::vector<double> t, kb;
    long baseline = 0, first = 0, half = 0;
    long framesBefore = framesPresented;
    QElapsedTimer clock;
    clock.start();
    for (int s = 1; s <= o.soakSeconds; ++s) {
      spinUntil([] { return false; }, int(s * 1000 - clock.elapsed()));
      long now = residentKilobytes();
      if (s == 1) first = now;
      if (s == baselineAt) baseline = now;
      if (s == (o.soakSeconds + 1) / 2) half = now;
      if (s >= baselineAt) {
        t.push_back(s / 60.0);
        kb.push_back(double(now));
      }
    }
    double meanT = 0, meanK = 0;
    for (size_t i = 0; i < t.size(); ++i) meanT += t[i] / double(t.size()), meanK += kb[i] / double(t.size());
    double num = 0, den = 0;
    for (size_t i = 0; i < t.size(); ++i) num += (t[i] - meanT) * (kb[i] - meanK), den += (t[i] - meanT) * (t[i] - meanT);
    double fps = double(framesPresented - framesBefore) / (double(clock.elapsed()) / 1000.0);
    std::printf("soak_seconds=%d\nsoak_baseline_at_s=%d\nsoak_rss_baseline_kb=%ld\nsoak_rss_end_kb=%ld\n", o.soakSeconds,
                baselineAt, baseline, kb.empty() ? 0L : long(kb.back()));
    std::printf("soak_slope_kb_per_min=%.2f\nsoak_frames_per_second=%.1f\n", den > 0 ? num / den : 0.0, fps);
    std::printf("soak_rss_first_kb=%ld\nsoak_rss_half_kb=%ld\n", first, half);
  }
  view->stopAnimation();
  view->setPresentedFrameHandler({});
  return failures == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_rebuild --work DIR --clip-a A --clip-b B [--rebuilds N] [--soak-seconds S] [--window WxH]\n");
    return 64;
  }
  int status = 0;
  {
    QApplication app(argc, argv);
    // libmpv refuses to start under any other numeric locale, and QApplication resets it.
    std::setlocale(LC_NUMERIC, "C");
    status = run(options);
  }
  return status;
}

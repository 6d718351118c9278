// Clip resolution over nine published candidates (three folders by three extensions), nothing
// picked, with warm file-system and store caches; its peer is exactly the system calls the search
// cannot do without: one password lookup for the home folder, one stat of the preference store (to
// know it is unchanged), nine stat calls to date the candidates, one access to check that the
// newest is readable, and the one log line that names it. The home folder is a temporary one,
// given to a child process through libnss-wrapper, so nothing is written in the real home or in
// the fixed shared folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Foundation/NSProcessInfo.hpp"
#include "Testing/PlatformTesting.hpp"
#include "TestSupport.hpp"

extern char** environ;

namespace {

using Access = mw::MirawallSaverViewTestAccess;
namespace fs = std::filesystem;

void writeFile(const std::string& path, const std::string& bytes, double modified) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  timespec times[2] = {{static_cast<time_t>(modified), 0}, {static_cast<time_t>(modified), 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<std::string> candidatePaths() {
  std::vector<std::string> paths;
  for (auto& dir : Access::clipSearchDirs())
    for (const char* ext : {"mov", "mp4", "m4v"}) paths.push_back(dir + "/current." + ext);
  return paths;
}

void BM_ResolvedClipURL(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Access::resolvedClipURL());
}
BENCHMARK(BM_ResolvedClipURL);

void BM_BareSystemCalls(benchmark::State& state) {
  auto paths = candidatePaths();
  const std::string store = std::string(std::getenv("XDG_CONFIG_HOME")) + "/saverhost/com.mirawall.MirawallSaver.ini";
  // The newest candidate, as the search finds it (see the dates written in runBenchmarks).
  const std::string& newest = paths[7];
  const std::string line = "2026-12-18 20:24:38.788 bench_resolution[1389:1389] Mirawall screensaver: playing current "
                           "wallpaper at " + newest + "\n";
  for (auto _ : state) {
    struct stat st {};
    benchmark::DoNotOptimize(getpwuid(getuid()));
    benchmark::DoNotOptimize(::stat(store.c_str(), &st));
    for (auto& p : paths) benchmark::DoNotOptimize(::stat(p.c_str(), &st));
    benchmark::DoNotOptimize(::access(newest.c_str(), R_OK));
    benchmark::DoNotOptimize(::write(STDERR_FILENO, line.data(), line.size()));
  }
}
BENCHMARK(BM_BareSystemCalls);

// The parts of one resolution, to see where its time goes.
void BM_StoreReadOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Access::customClipURL());
}
BENCHMARK(BM_StoreReadOnly);

void BM_PublishedSearchOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Access::newestPublishedClip());
}
BENCHMARK(BM_PublishedSearchOnly);

// Keeps each run's time per iteration to print the ratio against the peer.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs)
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
        nsPerIteration[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> nsPerIteration;
};

int runBenchmarks(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string root = std::getenv("MW_BENCH_ROOT");
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  Access::sharedClipFolder() = root + "/Users/Shared/Mirawall";
  mw::PlatformTesting::setClassBundlePath("MirawallSaverView", root + "/Bench.saver");
  auto paths = candidatePaths();
  if (paths.size() != 9 || paths[0].rfind(root, 0) != 0) {
    std::fprintf(stderr, "bench_resolution: the home folder is not the benchmark's own\n");
    return 1;
  }
  // Distinct dates, the newest in the middle, so the whole scan and the best-candidate updates run.
  for (size_t i = 0; i < paths.size(); ++i) writeFile(paths[i], "clip", 1797588000.0 + 60.0 * double((i * 5) % 9));
  writeFile(root + "/Bench.saver/Contents/Resources/sample.mp4", "sample", 1797588000.0);
  auto store = Access::moduleDefaults();
  store->setObject("", "CustomClipPath");  // present but empty: read, then passed over
  store->synchronize();

  // Each resolution logs its answer; the lines go nowhere, but the write is part of the cost.
  int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDERR_FILENO);
  ::close(null);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto& t = reporter.nsPerIteration;
  if (t.count("BM_ResolvedClipURL") && t.count("BM_BareSystemCalls") && t["BM_BareSystemCalls"] > 0)
    std::printf("resolvedClipURL %.0f ns, bare system calls %.0f ns, ratio %.2f\n", t["BM_ResolvedClipURL"],
                t["BM_BareSystemCalls"], t["BM_ResolvedClipURL"] / t["BM_BareSystemCalls"]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("MW_BENCH_ROOT")) return runBenchmarks(argc, argv);

  // Parent: make a home folder and a password database that names it, then run again as a child.
  std::string tmpl = (fs::temp_directory_path() / "mirawall-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  std::string root = tmpl;
  std::string home = root + "/home";
  fs::create_directories(home);
  std::ofstream(root + "/passwd") << "bench:x:" << getuid() << ":" << getgid() << ":Bench:" << home << ":/bin/sh\n";
  std::ofstream(root + "/group") << "bench:x:" << getgid() << ":\n";
  setenv("MW_BENCH_ROOT", root.c_str(), 1);
  setenv("LD_PRELOAD", "libnss_wrapper.so", 1);
  setenv("NSS_WRAPPER_PASSWD", (root + "/passwd").c_str(), 1);
  setenv("NSS_WRAPPER_GROUP", (root + "/group").c_str(), 1);
  setenv("NSS_WRAPPER_DISABLE_DEEPBIND", "1", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);

  std::string self = mw::NSProcessInfo::executablePath();
  if (self.empty()) return 1;
  std::vector<char*> args{self.data()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  pid_t pid = 0;
  int status = 1;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
  std::error_code ec;
  fs::remove_all(root, ec);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

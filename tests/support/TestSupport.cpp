/*
 * Gives test suites temporary folders, generated video clips, captured stderr and timed waits.
 * ffmpeg encodes a clip once for its settings into a cache under the build folder, and tests get
 * copies. The log capture points the process's stderr at a file until the first request for its
 * final lines puts stderr back. The waits handle Qt events on the calling thread, so timers and
 * queued callbacks still run. Captures and environment overrides change the whole process, so
 * overlapping ones must end in reverse order.
 */
#include "TestSupport.hpp"

#include "AVFoundation/AVQueuePlayer.hpp"
#include "AVFoundation/MpvCore.hpp"
#include "AVFoundation/PlayerCoreAccess.hpp"
#include "Foundation/Dispatch.hpp"
#include "SaverLogLines.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mpv/client.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace mw::test {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "mirawall-test-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  path_ = made ? std::string(made) : tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back permissions that a test took away, so everything can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A symlink is skipped because permissions() follows it and would change a target that may lie
    // outside the folder. The iterator enters a folder on the next increment, after this line has
    // made it readable.
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& bytes) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

std::string TempDir::mkdir(const std::string& relative) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p);
  return p.string();
}

void setModificationTime(const std::string& path, double seconds) {
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  // The fraction becomes nanoseconds: 12.25 gives 12 s and 250000000 ns.
  times[0].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[0].tv_sec)) * 1e9);
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int run(const std::string& command) {
  int status = std::system(command.c_str());
  // Death by a signal becomes 128 plus its number, as shells report it: signal 9 gives 137, which
  // cannot pass for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool makeClip(const std::string& path, const ClipSpec& spec) {
  std::ostringstream key;
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "mp4" : path.substr(dot + 1);
  // The key must name the settings that shape the clip, or two specs would share one cached file.
  // The ffmpeg options below are not in it: after a change to them, cached clips stay in use until
  // deleted.
  key << spec.source << "-" << spec.width << "x" << spec.height << "-" << spec.seconds << "s-" << spec.fps << "fps-"
      << (spec.withAudio ? "a" : "n");
  if (!spec.filter.empty()) key << "-" << std::hex << std::hash<std::string>{}(spec.filter);
  key << "." << ext;
  fs::path cacheDir = fs::path(MW_BUILD_DIR) / "test-clips";
  fs::create_directories(cacheDir);
  fs::path cached = cacheDir / key.str();
  if (!fs::exists(cached)) {
    std::ostringstream cmd;
    // The process id keeps apart suites that encode the same clip at once; the extension stays
    // last because ffmpeg picks the container by it.
    std::string tmp = cached.string() + ".part." + std::to_string(getpid()) + "." + ext;
    // The source's own options, if any, come first ("color=c=white").
    const char* join = spec.source.find('=') == std::string::npos ? "=" : ":";
    cmd << "ffmpeg -nostdin -loglevel error -y -f lavfi -i '" << spec.source << join << "size=" << spec.width << "x"
        << spec.height << ":rate=" << spec.fps << ":duration=" << spec.seconds << "'";
    if (!spec.filter.empty()) cmd << " -vf \"" << spec.filter << "\"";
    if (spec.withAudio) cmd << " -f lavfi -i 'sine=frequency=440:duration=" << spec.seconds + 0.5 << "'";
    cmd << " -c:v libx264 -preset veryfast -pix_fmt yuv420p -g " << spec.fps;
    if (spec.withAudio) cmd << " -c:a aac";
    cmd << " '" << tmp << "'";
    if (run(cmd.str()) != 0) return false;
    fs::rename(tmp, cached);  // atomic, so parallel suites never see a half-written clip
  }
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  fs::copy_file(cached, path, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

// The dot makes consecutive frames differ, yet its 232 is above brightPixels' default level of
// 200, so it still counts as white. In a 1280 px wide clip its centre is at x = 40 in frame 10 and
// back at 0 in frame 320.
ClipSpec whiteClip(int width, int height, double seconds) {
  ClipSpec spec;
  spec.width = width;
  spec.height = height;
  spec.seconds = seconds;
  spec.source = "color=c=white";
  // A 3x3 dot of luma 215 (about 232 of 255 in RGB) on the middle line, 4 px further each frame.
  spec.filter = "format=yuv420p,geq=lum='if(lt(abs(X-mod(4*N,W)),2)*lt(abs(Y-H/2),2),215,lum(X,Y))'"
                ":cb='cb(X,Y)':cr='cr(X,Y)'";
  return spec;
}

std::string pickWhiteClip(const TempDir& dir, const std::string& configHome) {
  std::string clip = dir.path() + "/white.mp4";
  if (!makeClip(clip, whiteClip())) return "";
  // Replaces the whole store file. A relative configHome lies inside dir; joining an absolute one
  // drops dir from the path.
  dir.write(configHome + "/saverhost/com.mirawall.MirawallSaver.ini", "[General]\nCustomClipPath=" + clip + "\n");
  return clip;
}

LogCapture::LogCapture() {
  char tmpl[] = "/tmp/mirawall-log-XXXXXX";
  int fd = mkstemp(tmpl);
  path_ = tmpl;
  fflush(stderr);
  // Redirecting the descriptor also catches what C libraries and child processes that inherit
  // stderr write. This duplicate is the way back to the old stderr.
  savedFd_ = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

LogCapture::~LogCapture() { lines(); }

std::vector<std::string> LogCapture::read() const {
  fflush(stderr);
  std::vector<std::string> lines;
  std::ifstream in(path_);
  std::string line;
  while (std::getline(in, line)) {
    // "YYYY-MM-DD HH:MM:SS.mmm name[pid:tid] message": the message follows "] ".
    auto close = line.find("] ");
    // The timestamp and its space take 24 characters, and the length test also guards line[4]. The
    // first "] " ends the prefix; a later one stays in the message.
    if (line.size() > 24 && line[4] == '-' && close != std::string::npos)
      lines.push_back(line.substr(close + 2));
    else
      lines.push_back(line);
  }
  return lines;
}

// The first call ends the capture; later calls return the same lines. The file must be read before
// it is unlinked, and stderr restored before the echo, which would otherwise go into the file.
std::vector<std::string> LogCapture::lines() {
  if (!done_) {
    done_ = true;
    lines_ = read();
    dup2(savedFd_, STDERR_FILENO);
    close(savedFd_);
    unlink(path_.c_str());
    // Let the suite's own output show what was logged, for failures.
    std::string all;
    for (auto& l : lines_) all += "  log: " + l + "\n";
    if (!all.empty()) (void)::write(STDERR_FILENO, all.data(), all.size());
  }
  return lines_;
}

std::vector<std::string> LogCapture::linesSoFar() const { return done_ ? lines_ : read(); }

namespace {
std::vector<std::string> startingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}
}  // namespace

std::vector<std::string> LogCapture::linesStartingWith(const std::string& prefix) {
  return startingWith(lines(), prefix);
}

std::vector<std::string> LogCapture::linesSoFarStartingWith(const std::string& prefix) const {
  return startingWith(linesSoFar(), prefix);
}

std::vector<std::string> saverLines(LogCapture& capture) {
  std::vector<std::string> out;
  for (auto& line : capture.lines())
    if (line.rfind(kPrefix, 0) == 0 || line.rfind("saverhost: ", 0) == 0) out.push_back(line);
  return out;
}

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    // One more check after the deadline, so that a condition met during the last round of events
    // still counts.
    if (std::chrono::steady_clock::now() > deadline) return predicate();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void spin(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int runningThreads() {
  int n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

// Puts a marker block behind the blocks already queued and handles events until it has run, so
// those are done on return; blocks they add meanwhile may still wait.
void drainMainQueue() {
  auto ran = std::make_shared<bool>(false);
  DispatchQueue::main().async([ran] { *ran = true; });
  // No timeout to speak of: the block is behind a finite queue on this thread.
  while (!*ran) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Answers -1 without a core or when mpv has no position to give, since 0 is a real position.
double timelinePosition(AVQueuePlayer& player) {
  MpvCore* core = PlayerCoreAccess::core(player);
  double pos = -1;
  if (!core || mpv_get_property(core->handle(), "time-pos", MPV_FORMAT_DOUBLE, &pos) < 0) return -1;
  return pos;
}

::testing::AssertionResult nothingWithin(std::chrono::milliseconds duration, const std::string& what,
                                         const std::function<bool()>& happened) {
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + duration;
  for (;;) {
    // Checked before the deadline test, so even a zero duration gets one check and events handled
    // in the last round are still seen.
    if (happened()) {
      auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      return ::testing::AssertionFailure() << what << ", after " << after.count() << " ms";
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ::testing::AssertionSuccess() << "no " << what << " within " << duration.count() << " ms";
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    old_ = old;
  }
  setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_.c_str(), old_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

}  // namespace mw::test

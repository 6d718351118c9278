#include "TestSupport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  times[0].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[0].tv_sec)) * 1e9);
  times[1] = times[0];
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int run(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool makeClip(const std::string& path, const ClipSpec& spec) {
  std::ostringstream key;
  auto dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "mp4" : path.substr(dot + 1);
  key << spec.source << "-" << spec.width << "x" << spec.height << "-" << spec.seconds << "s-" << spec.fps << "fps-"
      << (spec.withAudio ? "a" : "n") << "." << ext;
  fs::path cacheDir = fs::path(MW_BUILD_DIR) / "test-clips";
  fs::create_directories(cacheDir);
  fs::path cached = cacheDir / key.str();
  if (!fs::exists(cached)) {
    std::ostringstream cmd;
    std::string tmp = cached.string() + ".part." + std::to_string(getpid()) + "." + ext;
    cmd << "ffmpeg -nostdin -loglevel error -y -f lavfi -i '" << spec.source << "=size=" << spec.width << "x"
        << spec.height << ":rate=" << spec.fps << ":duration=" << spec.seconds << "'";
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

LogCapture::LogCapture() {
  char tmpl[] = "/tmp/mirawall-log-XXXXXX";
  int fd = mkstemp(tmpl);
  path_ = tmpl;
  fflush(stderr);
  savedFd_ = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

LogCapture::~LogCapture() { lines(); }

std::vector<std::string> LogCapture::lines() {
  if (!done_) {
    done_ = true;
    fflush(stderr);
    dup2(savedFd_, STDERR_FILENO);
    close(savedFd_);
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
      // "YYYY-MM-DD HH:MM:SS.mmm name[pid:tid] message": the message follows "] ".
      auto close = line.find("] ");
      if (line.size() > 24 && line[4] == '-' && close != std::string::npos)
        lines_.push_back(line.substr(close + 2));
      else
        lines_.push_back(line);
    }
    unlink(path_.c_str());
    // Let the suite's own output show what was logged, for failures.
    std::string all;
    for (auto& l : lines_) all += "  log: " + l + "\n";
    if (!all.empty()) (void)::write(STDERR_FILENO, all.data(), all.size());
  }
  return lines_;
}

std::vector<std::string> LogCapture::linesStartingWith(const std::string& prefix) {
  std::vector<std::string> out;
  for (auto& l : lines())
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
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

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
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

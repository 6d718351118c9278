// Runs the built saverhost as a user would, for the Host suite: its own folders for configuration,
// home and runtime files, the suite's display and private session bus, its standard error read as
// it comes.
#pragma once
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.hpp"

namespace mw::test {

inline const std::string kHostPath = MW_BUILD_DIR "/saverhost";
inline const char* const kWillStop = "com.apple.screensaver.willstop";

// A user's folders in a temporary folder.
class HostHome {
 public:
  HostHome() {
    dir_.mkdir("config");
    dir_.mkdir("home");
    std::filesystem::permissions(dir_.mkdir("runtime"), std::filesystem::perms::owner_all);
  }
  const TempDir& dir() const { return dir_; }
  std::string path(const std::string& relative) const { return dir_.path() + "/" + relative; }
  QProcessEnvironment environment() const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(path("config")));
    env.insert("HOME", QString::fromStdString(path("home")));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(path("runtime")));
    env.remove("XSCREENSAVER_WINDOW");
    return env;
  }
  // Makes a white clip and picks it in the saver's preferences; answers its path ("" on failure).
  std::string pickWhiteClip() const { return test::pickWhiteClip(dir_, "config"); }

 private:
  TempDir dir_;
};

class HostProcess {
 public:
  HostProcess() { process_.setProcessChannelMode(QProcess::SeparateChannels); }
  ~HostProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }

  bool start(const std::vector<std::string>& args, const QProcessEnvironment& env) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    process_.setProcessEnvironment(env);
    process_.start(QString::fromStdString(kHostPath), list);
    return process_.waitForStarted(20000);
  }

  bool running() const { return process_.state() == QProcess::Running; }
  qint64 pid() const { return process_.processId(); }

  // Waits until standard error holds the text (or the host ended).
  bool waitForError(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      read();
      if (stderr_.find(text) != std::string::npos) return true;
      if (!running()) return false;
      process_.waitForReadyRead(100);
    }
    read();
    return stderr_.find(text) != std::string::npos;
  }
  bool waitForStarted() { return waitForError("saverhost: started"); }

  // Waits for the end; answers the exit status, or -1 when it did not end normally in time.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(90)) {
    // waitForFinished answers false for a process that has already ended.
    bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(static_cast<int>(timeout.count()));
    read();
    if (!ended || process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
  }
  // Waits for the end while doing something every interval (posting, moving the pointer).
  int finishWhile(const std::function<void()>& step, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline) {
      step();
      process_.waitForFinished(300);
    }
    return finish(std::chrono::seconds(10));
  }

  const std::string& output() {
    read();
    return stdout_;
  }
  const std::string& errors() {
    read();
    return stderr_;
  }
  std::vector<std::string> errorLines() {
    std::vector<std::string> lines;
    std::istringstream in(errors());
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }

  QProcess& process() { return process_; }

 private:
  void read() {
    stderr_ += process_.readAllStandardError().toStdString();
    stdout_ += process_.readAllStandardOutput().toStdString();
  }
  QProcess process_;
  std::string stderr_, stdout_;
};

// Runs the host to its end; for short runs and bad input.
struct HostRun {
  int status = -1;
  std::vector<std::string> errorLines;
  std::string errors;
};
inline HostRun runHost(const std::vector<std::string>& args, const QProcessEnvironment& env) {
  HostProcess host;
  HostRun result;
  if (!host.start(args, env)) return result;
  result.status = host.finish();
  result.errorLines = host.errorLines();
  result.errors = host.errors();
  return result;
}

// Posts a notification with "saverhost --post", as another program would.
inline int postWithHost(const std::string& name, const QProcessEnvironment& env) {
  return runHost({"--post", name}, env).status;
}

// An X display of the test's own (Xvfb), so that full-screen hosts cover nobody else's windows
// and frame grabs see only this test's host.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(int width = 1280, int height = 720) {
    server_.setProgram("Xvfb");
    // -noreset: a server that resets when its last client leaves refuses the next one for a moment.
    server_.setArguments({"-displayfd", "1", "-screen", "0", QString("%1x%2x24").arg(width).arg(height), "-nolisten",
                          "tcp", "-ac", "-noreset"});
    server_.start();
    if (!server_.waitForStarted(10000)) return;
    while (!server_.canReadLine() && server_.waitForReadyRead(10000)) {
    }
    auto number = server_.readLine().trimmed();
    if (!number.isEmpty()) name_ = ":" + number.toStdString();
  }
  ~PrivateDisplay() {
    server_.terminate();
    if (!server_.waitForFinished(5000)) server_.kill();
    server_.waitForFinished(5000);
  }
  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  void applyTo(QProcessEnvironment& env) const { env.insert("DISPLAY", QString::fromStdString(name_)); }

  // The whole screen as an image (empty when the grab failed).
  QImage grab(const TempDir& dir) const {
    std::string file = dir.path() + "/grab.png";
    if (run("import -display " + name_ + " -window root '" + file + "' 2>/dev/null") != 0) return {};
    return QImage(QString::fromStdString(file));
  }
  int brightPixels(const TempDir& dir) const {
    QImage image = grab(dir).convertToFormat(QImage::Format_RGB32);
    int bright = 0;
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if (qRed(row[x]) > 200 && qGreen(row[x]) > 200 && qBlue(row[x]) > 200) ++bright;
    }
    return bright;
  }
  // Waits until at least that many pixels of the screen are white.
  bool waitForBrightArea(const TempDir& dir, int pixels, std::chrono::milliseconds timeout = std::chrono::seconds(40)) const {
    return waitUntil([&] { return brightPixels(dir) >= pixels; }, timeout);
  }

 private:
  QProcess server_;
  std::string name_;
};

inline std::vector<std::string> readLinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace mw::test

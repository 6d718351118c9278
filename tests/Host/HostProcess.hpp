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

#include "PrivateDisplay.hpp"
#include "TestSupport.hpp"

namespace mw::test {

inline const std::string kHostPath = MW_BUILD_DIR "/saverhost";
// The same host with the switches of support/TestingHostSwitches.cpp.
inline const std::string kTestingHostPath = MW_BUILD_DIR "/saverhost-testing";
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

  bool start(const std::vector<std::string>& args, const QProcessEnvironment& env, const std::string& program = kHostPath) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    process_.setProcessEnvironment(env);
    process_.start(QString::fromStdString(program), list);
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

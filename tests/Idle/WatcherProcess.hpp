// Runs "saverhost --idle" as the session would, for the Idle suite: its standard error (the
// watcher's lines and its savers') read as it comes, waits on its lines and on the frames its
// savers log, and the pids of the savers it started.
#pragma once
#include <sys/types.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../Host/HostProcess.hpp"
#include "TestSupport.hpp"

namespace mw::test {

using Clock = std::chrono::steady_clock;

// steady_clock and the frame log both read CLOCK_MONOTONIC.
inline double monotonicSeconds(Clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

class WatcherProcess {
 public:
  WatcherProcess() { process_.setProcessChannelMode(QProcess::SeparateChannels); }
  ~WatcherProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(15000)) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  WatcherProcess(const WatcherProcess&) = delete;
  WatcherProcess& operator=(const WatcherProcess&) = delete;

  // program: the host, or a wrapper (setpriv) whose arguments come first.
  bool start(const std::vector<std::string>& args, const QProcessEnvironment& env, const std::string& program = kHostPath) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    process_.setProcessEnvironment(env);
    process_.start(QString::fromStdString(program), list);
    return process_.waitForStarted(20000);
  }
  bool running() const { return process_.state() == QProcess::Running; }
  qint64 pid() const { return process_.processId(); }
  QProcess& process() { return process_; }

  // How many lines of standard error so far contain the text.
  int count(const std::string& text) {
    read();
    int n = 0;
    for (size_t at = errors_.find(text); at != std::string::npos; at = errors_.find(text, at + text.size())) ++n;
    return n;
  }
  // Waits until the text has appeared `times` times in all (or the watcher ended). The test's own
  // bus objects are served meanwhile.
  bool waitFor(const std::string& text, int times = 1, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (count(text) >= times) return true;
      if (!running()) return count(text) >= times;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      process_.waitForReadyRead(10);
    }
    return count(text) >= times;
  }
  // The pids of the savers started so far, in order.
  std::vector<pid_t> saverPids() {
    read();
    std::vector<pid_t> pids;
    static const std::regex started("started the saver \\(pid ([0-9]+)\\)");
    for (std::sregex_iterator it(errors_.begin(), errors_.end(), started), end; it != end; ++it)
      pids.push_back(static_cast<pid_t>(std::stol((*it)[1])));
    return pids;
  }
  // Waits for the end; the exit status, or -1 when it did not end normally in time.
  int finish(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(static_cast<int>(timeout.count()));
    read();
    if (!ended || process_.exitStatus() != QProcess::NormalExit) return -1;
    return process_.exitCode();
  }
  const std::string& errors() {
    read();
    return errors_;
  }
  // The watcher's own lines, without its savers' and the saver's log lines.
  std::vector<std::string> watcherLines() {
    std::vector<std::string> lines;
    for (const auto& line : readLinesOf(errors()))
      if (line.rfind("saverhost: idle watcher: ", 0) == 0 || line.rfind("saverhost: ", 0) == 0) lines.push_back(line);
    return lines;
  }

 private:
  void read() {
    errors_ += process_.readAllStandardError().toStdString();
    errors_ += process_.readAllStandardOutput().toStdString();
  }
  QProcess process_;
  std::string errors_;
};

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first time in a frame log (seconds of CLOCK_MONOTONIC) at or after `after`, if any.
inline std::optional<double> firstFrameAfter(const std::string& frameLog, double after) {
  std::ifstream in(frameLog);
  double time = 0, position = 0;
  int view = 0;
  while (in >> time >> position >> view)
    if (time >= after) return time;
  return std::nullopt;
}

inline bool waitForFrameAfter(const std::string& frameLog, double after, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  return waitUntil([&] { return firstFrameAfter(frameLog, after).has_value(); }, timeout);
}

// What input does to the first saver the watcher started, given the moment it came: that saver
// ends with status 0, and the next idle time, counted from the input, brings a second one whose
// first frame (in the frame log) comes no sooner than `idleSeconds` after the input, less the
// share `early` of it by which the session's own idle timer may fire early: Qt's timers are coarse
// by default, which lets them fire up to 5 % of their interval early, and KWin's came 41 ms before
// 3 s on a loaded machine.
inline void expectInputEndsTheSaverAndIdleBringsItBack(WatcherProcess& watcher, const std::string& frameLog,
                                                        Clock::time_point touched, double idleSeconds = 3.0,
                                                        double early = 0.05) {
  ASSERT_FALSE(watcher.saverPids().empty()) << watcher.errors();
  ASSERT_TRUE(watcher.waitFor("the saver (pid " + std::to_string(watcher.saverPids()[0]) + ") ended with status 0"))
      << watcher.errors();
  // Every frame logged from here on is the next saver's.
  double ended = monotonicSeconds(Clock::now());
  ASSERT_TRUE(watcher.waitFor("idle: started the saver", 2)) << watcher.errors();
  ASSERT_TRUE(waitForFrameAfter(frameLog, ended)) << watcher.errors();
  EXPECT_GE(*firstFrameAfter(frameLog, ended) - monotonicSeconds(touched), idleSeconds * (1 - early))
      << "the second saver came before the idle time";
}

}  // namespace mw::test

// The saver while it shows: this same program in its full-screen mode, run as a child process, so
// the watcher never loads the saver itself and outlives whatever the saver does (it ends its own
// process on the stop notification). Stopping posts that notification, sends SIGTERM after 2 s and
// SIGKILL if even that is ignored, and reports the end. Main thread.
#pragma once
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>

namespace mw::host {

class SaverChild : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTermAfterMs = 2000;
  static constexpr int kKillAfterMs = 10000;

  SaverChild(QString program, QStringList arguments);
  ~SaverChild() override;

  // False with errorText when the program did not start.
  bool start(std::string& errorText);
  bool running() const;
  qint64 pid() const { return pid_; }
  // Asks the child to end; ended() follows.
  void stop();
  // stop() and wait for the end, for the watcher's own end.
  void stopAndWait();

 signals:
  // crashed: it ended by a signal, or with a status other than 0, without being asked to stop.
  void ended(qint64 pid, const QString& how, bool crashed);

 private:
  void finished(int exitCode, QProcess::ExitStatus status);

  QString program_;
  QStringList arguments_;
  std::unique_ptr<QProcess> process_;
  QTimer termTimer_, killTimer_;
  qint64 pid_ = 0;
  bool stopping_ = false;
};

}  // namespace mw::host

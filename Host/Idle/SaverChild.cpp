#include "SaverChild.hpp"

#include <sys/prctl.h>

#include <csignal>

#include "Foundation/NSDistributedNotificationCenter.hpp"
#include "ScreenSaver/ScreenSaverNotifications.hpp"

namespace mw::host {

SaverChild::SaverChild(QString program, QStringList arguments)
    : program_(std::move(program)), arguments_(std::move(arguments)) {
  termTimer_.setSingleShot(true);
  killTimer_.setSingleShot(true);
  connect(&termTimer_, &QTimer::timeout, this, [this] {
    if (running()) process_->terminate();
  });
  connect(&killTimer_, &QTimer::timeout, this, [this] {
    if (running()) process_->kill();
  });
}

SaverChild::~SaverChild() {
  if (running()) stopAndWait();
}

bool SaverChild::start(std::string& errorText) {
  process_ = std::make_unique<QProcess>();
  process_->setProcessChannelMode(QProcess::ForwardedChannels);
  process_->setInputChannelMode(QProcess::ForwardedInputChannel);
  // A watcher that is killed outright takes its saver with it.
  process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  connect(process_.get(), &QProcess::finished, this, &SaverChild::finished);
  stopping_ = false;
  process_->start(program_, arguments_);
  if (!process_->waitForStarted(10000)) {
    errorText = "cannot start " + program_.toStdString() + ": " + process_->errorString().toStdString();
    process_.reset();
    return false;
  }
  pid_ = process_->processId();
  return true;
}

bool SaverChild::running() const { return process_ && process_->state() != QProcess::NotRunning; }

void SaverChild::stop() {
  if (!running() || stopping_) return;
  stopping_ = true;
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName(kScreenSaverWillStopNotification);
  termTimer_.start(kTermAfterMs);
  killTimer_.start(kKillAfterMs);
}

void SaverChild::stopAndWait() {
  if (!running()) return;
  stop();
  // The same deadlines, waited for here rather than in the event loop. The end is reported inside
  // the wait that sees it, which hands the process object over to deletion: keep it at hand.
  QProcess* process = process_.get();
  if (!process->waitForFinished(kTermAfterMs)) {
    process->terminate();
    if (!process->waitForFinished(kKillAfterMs - kTermAfterMs)) {
      process->kill();
      process->waitForFinished(5000);
    }
  }
}

void SaverChild::finished(int exitCode, QProcess::ExitStatus status) {
  termTimer_.stop();
  killTimer_.stop();
  QString how = status == QProcess::CrashExit ? QStringLiteral("was killed by signal %1").arg(exitCode)
                                              : QStringLiteral("ended with status %1").arg(exitCode);
  bool crashed = !stopping_ && (status == QProcess::CrashExit || exitCode != 0);
  stopping_ = false;
  // The process object goes after this signal has been handled.
  process_.release()->deleteLater();
  emit ended(pid_, how, crashed);
}

}  // namespace mw::host

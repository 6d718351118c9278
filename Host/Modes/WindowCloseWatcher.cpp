#include "WindowCloseWatcher.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace mw::host {

WindowCloseWatcher::WindowCloseWatcher(QObject* window, std::function<void()> onClose)
    : window_(window), onClose_(std::move(onClose)) {
  window_->installEventFilter(this);
  // The watcher may outlive the window it watches (a view's window goes with its view).
  connect(window_, &QObject::destroyed, this, [this] { window_ = nullptr; });
}

WindowCloseWatcher::~WindowCloseWatcher() {
  if (window_) window_->removeEventFilter(this);
}

bool WindowCloseWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Close) QTimer::singleShot(0, this, onClose_);
  return QObject::eventFilter(watched, event);
}

}  // namespace mw::host

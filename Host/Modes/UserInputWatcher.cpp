#include "UserInputWatcher.hpp"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTimer>
#include <cmath>

namespace mw::host {

UserInputWatcher::UserInputWatcher(std::function<void()> onInput) : onInput_(std::move(onInput)) {
  QCoreApplication::instance()->installEventFilter(this);
}

UserInputWatcher::~UserInputWatcher() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool UserInputWatcher::eventFilter(QObject* watched, QEvent* event) {
  bool input = false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
      input = true;
      break;
    case QEvent::Enter:
      // Where the pointer entered is where it was first seen: a window that comes up under it
      // (Wayland) reports it only so.
      if (!firstPointer_) firstPointer_ = static_cast<QEnterEvent*>(event)->globalPosition();
      break;
    case QEvent::MouseMove: {
      QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
      if (!firstPointer_) {
        firstPointer_ = at;
      } else {
        QPointF d = at - *firstPointer_;
        input = std::hypot(d.x(), d.y()) > kMoveThresholdPixels;
      }
      break;
    }
    default:
      break;
  }
  if (input && !fired_) {
    fired_ = true;
    // Stopped from the event loop, not from inside another object's event delivery.
    QTimer::singleShot(0, QCoreApplication::instance(), onInput_);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace mw::host

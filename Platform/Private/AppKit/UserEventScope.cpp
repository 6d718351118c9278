#include "AppKit/UserEventScope.hpp"

#include <QWidget>

namespace mw {

namespace {
int& depth() {
  static int value = 0;
  return value;
}
}  // namespace

UserEventScope::UserEventScope() { ++depth(); }
UserEventScope::~UserEventScope() { --depth(); }

bool UserEventScope::active() { return depth() > 0; }

void UserEventScope::disposeWidget(QWidget* widget) {
  if (!widget) return;
  if (active()) {
    // The widget (or one of its children) is inside its own signal or event handler.
    widget->hide();
    widget->deleteLater();
  } else {
    delete widget;
  }
}

}  // namespace mw

// Marks the time a widget spends handling a user's action (a button click, a close request), so
// that a window or view released by that action hands its widget to Qt's deferred deletion instead
// of deleting it under the widget that is still dispatching. Main thread. Has no counterpart on the
// platform it imitates, whose objects outlive the event that releases them by design.
#pragma once

class QWidget;

namespace mw {

class UserEventScope {
 public:
  UserEventScope();
  ~UserEventScope();
  UserEventScope(const UserEventScope&) = delete;
  UserEventScope& operator=(const UserEventScope&) = delete;

  static bool active();
  // Deletes the widget now, or after the event that is being handled when one is.
  static void disposeWidget(QWidget* widget);
};

}  // namespace mw

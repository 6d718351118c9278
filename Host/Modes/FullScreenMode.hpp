// Full screen: one view per screen, each the size of its screen, cursor hidden; a key, a click or
// a real pointer move stops the host. A screen added while it runs gets a view of its own at once,
// and a screen that goes away takes its view with it. The keyboard is grabbed once a window shows,
// so that a key reaches the saver even when a window manager gives the focus elsewhere; on Wayland,
// where a grab means nothing, the compositor is asked to keep its own shortcuts while it shows, and
// where that cannot be asked without a dialog over the saver (GNOME Shell), the saver ends when the
// keyboard leaves its windows after it had them: a shortcut of the compositor ends it so.
#pragma once
#include <QMetaObject>
#include <QTimer>
#include <vector>

#include "PresentationMode.hpp"
#include "UserInputWatcher.hpp"
#include "WaylandShortcutsInhibitor.hpp"

class QScreen;

namespace mw::host {

class FullScreenMode : public PresentationMode {
 public:
  ~FullScreenMode() override;
  std::optional<HostError> start(const ModeContext& context) override;

 private:
  struct Covered {
    QScreen* screen;
    ViewDriver* driver;
  };
  std::optional<HostError> cover(QScreen* screen);
  void screenAdded(QScreen* screen);
  void screenRemoved(QScreen* screen);
  void grabKeyboard();
  void startGrabbing();
  void focusChanged(QWindow* focused);

  ModeContext context_;
  std::vector<Covered> covered_;
  std::vector<QMetaObject::Connection> screenConnections_;
  std::unique_ptr<UserInputWatcher> inputWatcher_;
  std::unique_ptr<WaylandShortcutsInhibitor> shortcutsInhibitor_;
  QTimer grabTimer_;
  int grabAttempts_ = 0;
  bool hadKeyboard_ = false;
  bool stopped_ = false;
};

}  // namespace mw::host

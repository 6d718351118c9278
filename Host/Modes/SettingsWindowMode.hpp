// The settings window: a small preview view (a preview, 320x180) above an "Options…" button that
// asks the view for its configure sheet and presents it as a sheet of this window, and the row that
// starts the saver when the computer is idle (IdleStartControls). With openOptionsAtStart the sheet
// opens as soon as the window shows. Closing the window stops the host.
#pragma once
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "PresentationMode.hpp"
#include "WindowCloseWatcher.hpp"

class QPushButton;

namespace mw::host {

// Workaround(Qt 6.4): on Wayland Qt exposes a child window (the preview's subsurface) only when its geometry
// changes after its parent was first configured. A compositor that leaves the window at the size
// it asked for (weston) never exposes the preview, and it never draws. Once the settings window
// is exposed, a preview that is not is shown anew, which exposes it. A subsurface made anew takes
// its place on its parent only with the parent's next commit, and a settings window that has
// already drawn commits only when it repaints: until then weston shows the new subsurface nowhere
// and sends it no frame callback, and Qt, with no callback for 100 ms, takes the preview for
// hidden after its first frames. So the settings window is repainted after each showing.
class ChildExposer : public QObject {
 public:
  ChildExposer(QWidget* parent, QWindow* child);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> parentWidget_;
  QWindow* parent_;
  QPointer<QWindow> child_;
  int attempts_ = 0;
};

class SettingsWindowMode : public PresentationMode {
 public:
  static constexpr int kPreviewWidth = 320;
  static constexpr int kPreviewHeight = 180;

  explicit SettingsWindowMode(bool openOptionsAtStart) : openOptionsAtStart_(openOptionsAtStart) {}
  ~SettingsWindowMode() override;
  std::optional<HostError> start(const ModeContext& context) override;

  void showOptions();

 private:
  bool openOptionsAtStart_ = false;
  // Declared before the NSWindow around it, so that the sheet's window goes first.
  std::unique_ptr<QWidget> settings_;
  std::shared_ptr<NSWindow> settingsWindow_;
  std::unique_ptr<WindowCloseWatcher> closeWatcher_;
  std::unique_ptr<ChildExposer> previewExposer_;
};

}  // namespace mw::host

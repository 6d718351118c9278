// The settings window's row "Start when the computer is idle for N minutes": the check box writes
// or removes the XDG autostart entry that runs "saverhost --idle" with the session, the number is
// the idle time in the host's settings (which that watcher reads when it starts). Where the
// desktop's own screen saver runs (GNOME Shell, KDE Plasma), the entry runs the watcher beside it,
// and a line under the row says so. A failed write is shown there too, and the check box goes back.
// Main thread.
#pragma once
#include <QWidget>
#include <string>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace mw::host {

class IdleStartControls : public QWidget {
  Q_OBJECT
 public:
  // program: the absolute path the autostart entry runs.
  IdleStartControls(std::string program, QWidget* parent = nullptr);

 private:
  void toggled(bool on);
  void minutesChanged(int minutes);
  void showError(const std::string& text);

  std::string program_;
  QCheckBox* enabled_ = nullptr;
  QSpinBox* minutes_ = nullptr;
  QLabel* error_ = nullptr;
};

}  // namespace mw::host

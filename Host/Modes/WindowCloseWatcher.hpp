// Calls back when a window (a QWindow or a widget's window) is closed by the user or the window
// manager. Main thread. The callback runs from the event loop after the close, not inside it.
#pragma once
#include <QObject>
#include <functional>

namespace mw::host {

class WindowCloseWatcher : public QObject {
 public:
  WindowCloseWatcher(QObject* window, std::function<void()> onClose);
  ~WindowCloseWatcher() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QObject* window_ = nullptr;
  std::function<void()> onClose_;
};

}  // namespace mw::host

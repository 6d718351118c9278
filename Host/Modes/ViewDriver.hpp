// Drives one saver view as the host contract asks: the host starts it, calls animateOneFrame at
// the view's animation interval while it animates, stops it, and keeps its frame the size of the
// window that shows it. Main thread.
#pragma once
#include <QObject>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "ScreenSaver/ScreenSaverView.hpp"

namespace mw::host {

class FrameLog;

class ViewDriver : public QObject {
  Q_OBJECT
 public:
  ViewDriver(std::shared_ptr<ScreenSaverView> view, int index, FrameLog* frameLog);
  ~ViewDriver() override;

  ScreenSaverView& view() const { return *view_; }
  int index() const { return index_; }
  // The window that shows the view: its own, or a plain stand-in when the view has none.
  QWindow* window();

  void start();
  void stop();

 private:
  void syncFrameToWindow();

  std::shared_ptr<ScreenSaverView> view_;
  int index_ = 0;
  QTimer animationTimer_;
  std::unique_ptr<QWindow> standIn_;
  bool tracking_ = false;
};

}  // namespace mw::host

// Watches the whole application for the input that ends a full-screen saver: a key press, a mouse
// button, the wheel, a touch, or the pointer moving more than a few pixels from where it was first
// seen (a window that appears under a still pointer gets a move of zero pixels). Main thread.
#pragma once
#include <QObject>
#include <QPointF>
#include <functional>
#include <optional>

namespace mw::host {

class UserInputWatcher : public QObject {
 public:
  static constexpr double kMoveThresholdPixels = 10.0;

  explicit UserInputWatcher(std::function<void()> onInput);
  ~UserInputWatcher() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> onInput_;
  std::optional<QPointF> firstPointer_;
  bool fired_ = false;
};

}  // namespace mw::host

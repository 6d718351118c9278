#include "Dispatch.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace mw {

DispatchQueue& DispatchQueue::main() {
  static DispatchQueue queue;
  return queue;
}

void DispatchQueue::async(std::function<void()> block) {
  auto* app = QCoreApplication::instance();
  if (!app) return;  // no event loop will ever run it
  QMetaObject::invokeMethod(app, [b = std::move(block)]() { b(); }, Qt::QueuedConnection);
}

bool DispatchQueue::isMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace mw

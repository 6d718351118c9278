#include "Dispatch.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace mw {

namespace {

// A block is handed to the main thread through Qt's event queue, whose lock ThreadSanitizer cannot
// see in an uninstrumented Qt. Telling it of the hand-over keeps what the poster wrote before the
// post from being reported as racing with the block. One anchor, like the queue's one lock.
#if defined(__SANITIZE_THREAD__)
char handOverAnchor = 0;
void releaseToTheQueue() { __tsan_release(&handOverAnchor); }
void acquireFromTheQueue() { __tsan_acquire(&handOverAnchor); }
#else
void releaseToTheQueue() {}
void acquireFromTheQueue() {}
#endif

}  // namespace

DispatchQueue& DispatchQueue::main() {
  static DispatchQueue queue;
  return queue;
}

void DispatchQueue::async(std::function<void()> block) {
  auto* app = QCoreApplication::instance();
  if (!app) return;  // no event loop will ever run it
  releaseToTheQueue();
  QMetaObject::invokeMethod(
      app,
      [b = std::move(block)]() {
        acquireFromTheQueue();
        b();
      },
      Qt::QueuedConnection);
}

bool DispatchQueue::isMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace mw

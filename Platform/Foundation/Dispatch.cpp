#include "Dispatch.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace mw {

namespace {

// A block is handed to the main thread through Qt's event queue, whose lock ThreadSanitizer cannot
// see in an uninstrumented Qt. Telling it of the hand-over keeps what the poster wrote before the
// post, the block's own storage among it, from being reported as racing with the block. So the
// event that carries the block is made here, before the release, and not inside Qt's posting
// call. One anchor, like the queue's one lock.
#if defined(__SANITIZE_THREAD__)
char handOverAnchor = 0;
void releaseToTheQueue() { __tsan_release(&handOverAnchor); }
void acquireFromTheQueue() { __tsan_acquire(&handOverAnchor); }
#else
void releaseToTheQueue() {}
void acquireFromTheQueue() {}
#endif

QEvent::Type blockEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class BlockEvent : public QEvent {
 public:
  explicit BlockEvent(std::function<void()> block) : QEvent(blockEventType()), block_(std::move(block)) {}
  void run() { block_(); }

 private:
  std::function<void()> block_;
};

// Takes the blocks on the main thread. Never destroyed: a block may be posted from any thread at
// any time, up to the end of the process. Blocks still queued when the application goes are
// deleted with the rest of its posted events, unrun.
class MainQueueReceiver : public QObject {
 public:
  // Only blocks are posted here; the hand-over comes before anything of the event is read.
  bool event(QEvent* event) override {
    acquireFromTheQueue();
    if (event->type() != blockEventType()) return QObject::event(event);
    static_cast<BlockEvent*>(event)->run();
    return true;
  }
};

QObject* mainQueueReceiver(QCoreApplication* app) {
  // Made by whichever thread posts first; only that thread may push it to the main thread.
  static QObject* receiver = [app] {
    auto* made = new MainQueueReceiver;
    made->moveToThread(app->thread());
    return made;
  }();
  return receiver;
}

}  // namespace

DispatchQueue& DispatchQueue::main() {
  static DispatchQueue queue;
  return queue;
}

void DispatchQueue::async(std::function<void()> block) {
  auto* app = QCoreApplication::instance();
  if (!app) return;  // no event loop will ever run it
  auto* receiver = mainQueueReceiver(app);
  auto* event = new BlockEvent(std::move(block));
  releaseToTheQueue();
  QCoreApplication::postEvent(receiver, event);
}

bool DispatchQueue::isMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace mw

#include "Foundation/NSDistributedNotificationCenter.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <mutex>
#include <vector>

#include "Foundation/Dispatch.hpp"
#include "Foundation/SessionBus.hpp"

namespace mw {

namespace {

// Receives the signal for one subscription on the main thread (the thread it lives in).
class NotificationReceiver : public QObject {
  Q_OBJECT
 public:
  NotificationReceiver(std::string name, std::optional<std::string> object, NSOperationQueue* queue,
                       std::function<void(const NSNotification&)> block)
      : name_(std::move(name)), object_(std::move(object)), queue_(queue), block_(std::move(block)) {}

  bool subscribe() {
    auto bus = sessionBus();
    if (!bus.isConnected()) return false;
    subscribed_ = bus.connect(QString(), NSDistributedNotificationCenter::kObjectPath,
                              NSDistributedNotificationCenter::kInterface, NSDistributedNotificationCenter::kMember,
                              QStringList{QString::fromStdString(name_)}, QStringLiteral("ss"), this,
                              SLOT(receive(QString, QString)));
    return subscribed_;
  }

  const std::string& name() const { return name_; }

  void unsubscribe() {
    if (!subscribed_) return;
    sessionBus().disconnect(QString(), NSDistributedNotificationCenter::kObjectPath,
                            NSDistributedNotificationCenter::kInterface, NSDistributedNotificationCenter::kMember,
                            QStringList{QString::fromStdString(name_)}, QStringLiteral("ss"), this,
                            SLOT(receive(QString, QString)));
    subscribed_ = false;
  }

 public slots:
  void receive(const QString& name, const QString& object) {
    // The bus matched arg0 already; the check guards against a peer that ignores match rules.
    NSNotification note{name.toStdString(), object.toStdString()};
    if (note.name != name_) return;
    if (object_ && !object_->empty() && *object_ != note.object) return;
    if (queue_) {
      queue_->addOperationWithBlock([block = block_, note] { block(note); });
    } else {
      block_(note);
    }
  }

 private:
  std::string name_;
  std::optional<std::string> object_;
  NSOperationQueue* queue_ = nullptr;
  std::function<void(const NSNotification&)> block_;
  bool subscribed_ = false;
};

class ReceiverToken : public NSNotificationObserver {
 public:
  explicit ReceiverToken(NotificationReceiver* receiver) : receiver(receiver) {}
  NotificationReceiver* receiver = nullptr;
};

// Receivers are never destroyed while the process runs: a subscription lasts until it is removed,
// and exit() may come from inside a delivery. They are kept reachable from here on purpose.
std::vector<NotificationReceiver*>& receivers() {
  static auto* list = new std::vector<NotificationReceiver*>();
  return *list;
}

// The names of the live subscriptions, for other threads: they must not read the receivers.
std::mutex observedNamesLock;
std::vector<std::string>& observedNames() {
  static auto* names = new std::vector<std::string>();
  return *names;
}

void noteObserved(const std::string& name, bool observed) {
  std::lock_guard guard(observedNamesLock);
  auto& names = observedNames();
  if (observed) {
    names.push_back(name);
  } else if (auto it = std::find(names.begin(), names.end(), name); it != names.end()) {
    names.erase(it);
  }
}

}  // namespace

NSDistributedNotificationCenter* NSDistributedNotificationCenter::defaultCenter() {
  static auto* center = new NSDistributedNotificationCenter();
  return center;
}

std::shared_ptr<NSNotificationObserver> NSDistributedNotificationCenter::addObserverForName(
    const std::string& name, std::optional<std::string> object, NSOperationQueue* queue,
    std::function<void(const NSNotification&)> block) {
  auto* receiver = new NotificationReceiver(name, std::move(object), queue, std::move(block));
  // Without a bus the token is still a token; the observer simply never hears anything.
  receiver->subscribe();
  receivers().push_back(receiver);
  noteObserved(name, true);
  return std::make_shared<ReceiverToken>(receiver);
}

void NSDistributedNotificationCenter::removeObserver(const std::shared_ptr<NSNotificationObserver>& observer) {
  auto* token = dynamic_cast<ReceiverToken*>(observer.get());
  if (!token || !token->receiver) return;
  auto& list = receivers();
  auto it = std::find(list.begin(), list.end(), token->receiver);
  if (it == list.end()) return;
  list.erase(it);
  noteObserved(token->receiver->name(), false);
  token->receiver->unsubscribe();
  // Deleted later, so that removing an observer from inside its own block is safe.
  token->receiver->deleteLater();
  token->receiver = nullptr;
}

bool NSDistributedNotificationCenter::postNotificationName(const std::string& name, const std::string& object) {
  auto bus = sessionBus();
  if (!bus.isConnected()) return false;
  auto signal = QDBusMessage::createSignal(kObjectPath, kInterface, kMember);
  signal << QString::fromStdString(name) << QString::fromStdString(object);
  if (!bus.send(signal)) return false;
  // Messages on one connection are delivered in order: once a call that follows the signal has been
  // answered, the bus has the signal, and the caller may end the process without losing it.
  auto ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                             QStringLiteral("/org/freedesktop/DBus"),
                                             QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  auto reply = bus.call(ping, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

bool NSDistributedNotificationCenter::isConnected() const { return sessionBus().isConnected(); }

int NSDistributedNotificationCenter::observerCount() const { return static_cast<int>(receivers().size()); }

bool NSDistributedNotificationCenter::hasObserverForName(const std::string& name) const {
  std::lock_guard guard(observedNamesLock);
  const auto& names = observedNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace mw

#include "NSDistributedNotificationCenter.moc"

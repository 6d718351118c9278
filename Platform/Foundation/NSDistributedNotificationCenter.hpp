// System-wide notifications over the D-Bus session bus: one broadcast signal whose first argument
// is the notification name, matched by the bus on that argument, so a process hears only the
// names it subscribed to. Main thread. Without a session bus, subscribing and posting do nothing.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSOperationQueue.hpp"

namespace mw {

struct NSNotification {
  std::string name;
  std::string object;  // the sender's text, may be empty
};

// Token of one subscription; releasing it does not unsubscribe (use removeObserver).
class NSNotificationObserver {
 public:
  virtual ~NSNotificationObserver() = default;
};

class NSDistributedNotificationCenter {
 public:
  static NSDistributedNotificationCenter* defaultCenter();

  // object: only notifications from that sender, or any sender when empty.
  std::shared_ptr<NSNotificationObserver> addObserverForName(const std::string& name,
                                                             std::optional<std::string> object,
                                                             NSOperationQueue* queue,
                                                             std::function<void(const NSNotification&)> block);
  void removeObserver(const std::shared_ptr<NSNotificationObserver>& observer);
  // Answers false when there is no bus or the signal could not be sent.
  bool postNotificationName(const std::string& name, const std::string& object = {});
  bool isConnected() const;
};

}  // namespace mw

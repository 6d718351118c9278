// System-wide notifications over the D-Bus session bus: one broadcast signal (path
// /com/mirawall/DistributedNotifications, interface com.mirawall.DistributedNotifications, member
// Notification, arguments name and object) whose first argument is the notification name. Each
// subscription asks the bus for that name alone (a match rule on arg0), so a process hears only the
// names it subscribed to. Main thread; blocks run on the queue given, or at once on the main
// thread when none is given. Unlike the platform, the centre lives on the session bus of the
// user's login, and without a session bus subscribing and posting do nothing (post answers false).
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/NSOperationQueue.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

struct NSNotification {
  std::string name;
  std::string object;  // the sender's text, may be empty
};

// Token of one subscription; releasing it does not unsubscribe (use removeObserver).
class MW_PLATFORM_EXPORT NSNotificationObserver {
 public:
  virtual ~NSNotificationObserver() = default;
};

class MW_PLATFORM_EXPORT NSDistributedNotificationCenter {
 public:
  static constexpr const char* kObjectPath = "/com/mirawall/DistributedNotifications";
  static constexpr const char* kInterface = "com.mirawall.DistributedNotifications";
  static constexpr const char* kMember = "Notification";

  // Lives until the process ends: a subscription outlives every object that made it.
  static NSDistributedNotificationCenter* defaultCenter();

  // object: only notifications from that sender, or any sender when empty. Answers a token even
  // without a bus; it then never fires.
  std::shared_ptr<NSNotificationObserver> addObserverForName(const std::string& name,
                                                             std::optional<std::string> object,
                                                             NSOperationQueue* queue,
                                                             std::function<void(const NSNotification&)> block);
  void removeObserver(const std::shared_ptr<NSNotificationObserver>& observer);
  // Answers true once the signal has reached the bus, so a process may exit right after; false
  // when there is no bus or the signal could not be sent.
  bool postNotificationName(const std::string& name, const std::string& object = {});
  bool isConnected() const;
  // How many subscriptions are live in this process.
  int observerCount() const;
  // Whether a live subscription in this process is for that name. Any thread.
  bool hasObserverForName(const std::string& name) const;

 private:
  NSDistributedNotificationCenter() = default;
};

}  // namespace mw

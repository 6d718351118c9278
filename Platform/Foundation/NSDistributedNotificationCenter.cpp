#include "Foundation/NSDistributedNotificationCenter.hpp"

namespace mw {

NSDistributedNotificationCenter* NSDistributedNotificationCenter::defaultCenter() {
  static NSDistributedNotificationCenter center;
  return &center;
}

std::shared_ptr<NSNotificationObserver> NSDistributedNotificationCenter::addObserverForName(
    const std::string&, std::optional<std::string>, NSOperationQueue*, std::function<void(const NSNotification&)>) {
  return std::make_shared<NSNotificationObserver>();
}
void NSDistributedNotificationCenter::removeObserver(const std::shared_ptr<NSNotificationObserver>&) {}
bool NSDistributedNotificationCenter::postNotificationName(const std::string&, const std::string&) { return false; }
bool NSDistributedNotificationCenter::isConnected() const { return false; }

}  // namespace mw

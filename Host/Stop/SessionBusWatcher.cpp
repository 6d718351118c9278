/*
 * Checks the bus connection once a second and reports its loss on standard error.
 */
#include "SessionBusWatcher.hpp"

#include <cstdio>

#include "Foundation/NSDistributedNotificationCenter.hpp"

namespace mw::host {

SessionBusWatcher::SessionBusWatcher() {
  timer_.setInterval(1000);
  QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
}

void SessionBusWatcher::start() {
  if (NSDistributedNotificationCenter::defaultCenter()->isConnected()) timer_.start();
}

void SessionBusWatcher::check() {
  if (NSDistributedNotificationCenter::defaultCenter()->isConnected()) return;
  // Stopping the timer keeps the message to one; a bus that comes back is not watched again
  // without start.
  timer_.stop();
  std::fputs("saverhost: the D-Bus session bus went away; the saver goes on, but other programs can no longer stop it through the bus\n",
             stderr);
}

}  // namespace mw::host

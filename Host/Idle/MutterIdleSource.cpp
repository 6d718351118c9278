/*
 * Turns two kinds of watches into idled() and resumed(). restart() places the idle watch;
 * watchFired() gets the firings and tells them apart by id: the idle watch reports idle and arms a
 * watch for the next input, and that one reports the return. An id of 0 stands throughout for "no
 * watch", which is also how a failed call shows.
 */
#include "MutterIdleSource.hpp"
#include "Foundation/SessionBus.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace mw::host {

namespace {

constexpr const char* kPath = "/org/gnome/Mutter/IdleMonitor/Core";
constexpr const char* kInterface = "org.gnome.Mutter.IdleMonitor";

QDBusMessage call(const QDBusConnection& bus, const char* method, const QVariantList& arguments = {}) {
  QDBusMessage message = QDBusMessage::createMethodCall(MutterIdleSource::kService, kPath, kInterface, method);
  message.setArguments(arguments);
  // Blocks the calling thread for up to 5000 ms. A failure comes back as an error message, which
  // the typed replies below show as not valid.
  return bus.call(message, QDBus::Block, 5000);
}

}  // namespace

std::unique_ptr<MutterIdleSource> MutterIdleSource::open(std::string& errorText) {
  QDBusConnection bus = sessionBus();
  if (!bus.isConnected()) {
    errorText = "no D-Bus session bus";
    return nullptr;
  }
  if (!bus.interface()->isServiceRegistered(kService)) {
    errorText = std::string("nobody serves ") + kService + " on the session bus (not GNOME)";
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<MutterIdleSource>(new MutterIdleSource());
}

MutterIdleSource::MutterIdleSource() : bus_(sessionBus()) {
  serviceWatcher_.setConnection(bus_);
  serviceWatcher_.addWatchedService(kService);
  serviceWatcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(&serviceWatcher_, &QDBusServiceWatcher::serviceUnregistered, this,
          [this] { emit lost(QStringLiteral("GNOME's idle monitor left the session bus")); });
}

MutterIdleSource::~MutterIdleSource() {
  if (bus_.isConnected() && bus_.interface()->isServiceRegistered(kService)) {
    removeWatch(idleWatch_);
    removeWatch(activeWatch_);
  }
}

std::string MutterIdleSource::name() const { return std::string(kService) + " (GNOME, on the session bus)"; }

bool MutterIdleSource::start(std::chrono::milliseconds timeout, std::string& errorText) {
  timeout_ = static_cast<qulonglong>(timeout.count());
  // Watches are told by a signal of the monitor itself; subscribe before making any.
  if (!bus_.connect(kService, kPath, kInterface, QStringLiteral("WatchFired"), this, SLOT(watchFired(uint)))) {
    errorText = "cannot listen to GNOME's idle monitor";
    return false;
  }
  // restart() returns nothing; a failed AddIdleWatch shows only as an idleWatch_ of 0.
  restart();
  if (!idleWatch_) {
    errorText = "GNOME's idle monitor refused an idle watch";
    return false;
  }
  return true;
}

uint MutterIdleSource::addIdleWatch(qulonglong intervalMs) {
  QDBusReply<uint> reply = call(bus_, "AddIdleWatch", {QVariant::fromValue(intervalMs)});
  return reply.isValid() ? reply.value() : 0;
}

uint MutterIdleSource::addUserActiveWatch() {
  QDBusReply<uint> reply = call(bus_, "AddUserActiveWatch");
  return reply.isValid() ? reply.value() : 0;
}

// Zeroes the caller's id as well, so a second removal makes no call and a late firing of the old
// watch matches nothing.
void MutterIdleSource::removeWatch(uint& id) {
  if (id) call(bus_, "RemoveWatch", {QVariant::fromValue(id)});
  id = 0;
}

qulonglong MutterIdleSource::idleTime() {
  QDBusReply<qulonglong> reply = call(bus_, "GetIdletime");
  // A failed call counts as no idle time, so restart() then sets a plain watch.
  return reply.isValid() ? reply.value() : 0;
}

void MutterIdleSource::restart() {
  removeWatch(idleWatch_);
  removeWatch(activeWatch_);
  idle_ = false;
  // The monitor counts from the last input: to count from now, watch one timeout beyond the idle
  // time so far, and go back to the plain timeout at the next input.
  qulonglong now = idleTime();
  idleWatchIsPlain_ = now == 0;
  // With a timeout of 600000 ms and 45000 ms idle so far, the watch is set at 645000 ms, which is
  // reached 600000 ms from now if no input comes.
  idleWatch_ = addIdleWatch(now + timeout_);
  if (!idleWatchIsPlain_) activeWatch_ = addUserActiveWatch();
}

void MutterIdleSource::watchFired(uint id) {
  // Without this, an id of 0 would match whichever of the two watches is not set.
  if (id == 0) return;
  if (id == idleWatch_ && !idle_) {
    idle_ = true;
    // A user-active watch fires once, at the next input.
    removeWatch(activeWatch_);
    activeWatch_ = addUserActiveWatch();
    emit idled();
  } else if (id == activeWatch_) {
    activeWatch_ = 0;
    // The input has set the monitor's count back, so an interval stretched by restart() would now
    // be too long: 645000 ms in the example there, where 600000 ms is wanted.
    if (!idleWatchIsPlain_) {
      removeWatch(idleWatch_);
      idleWatch_ = addIdleWatch(timeout_);
      idleWatchIsPlain_ = true;
    }
    // After a restart the input can come before the idle watch was reached; no idled() went out
    // then, so no resumed() may follow.
    if (idle_) {
      idle_ = false;
      emit resumed();
    }
  }
}

}  // namespace mw::host

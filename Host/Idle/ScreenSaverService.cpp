/*
 * Serves the screen saver interface on the bus and keeps the inhibitors by cookie. Inhibit() adds
 * an entry; it goes when its program calls UnInhibit() or leaves the bus, both by way of
 * removeInhibitor(). The service shows and stops nothing itself: SetActive() and
 * SimulateUserActivity() only emit signals, and the real state comes back through setActive().
 * inhibitedChanged tells when the first inhibitor arrives and when the last one goes, not each
 * change between.
 */
#include "ScreenSaverService.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include "IdleLog.hpp"

namespace mw::host {

namespace {

std::string describe(const QString& application, const QString& reason) {
  std::string text = application.isEmpty() ? std::string("a program") : application.toStdString();
  if (!reason.isEmpty()) text += " (" + reason.toStdString() + ")";
  return text;
}

}  // namespace

ScreenSaverService::ScreenSaverService(QDBusConnection bus) : bus_(std::move(bus)) {
  callers_.setConnection(bus_);
  callers_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(&callers_, &QDBusServiceWatcher::serviceUnregistered, this, &ScreenSaverService::callerLeft);
}

ScreenSaverService::~ScreenSaverService() {
  // If the name was not won it may belong to another program, so there is none to release.
  if (!published_) return;
  bus_.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
  bus_.unregisterObject(QStringLiteral("/ScreenSaver"));
  bus_.unregisterService(kService);
}

bool ScreenSaverService::publish(std::string& errorText) {
  auto options = QDBusConnection::ExportScriptableContents;
  // The objects are registered before the name, so a program that sees the name appear finds the
  // methods already there.
  if (!bus_.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this, options) ||
      !bus_.registerObject(QStringLiteral("/ScreenSaver"), this, options)) {
    errorText = "cannot serve org.freedesktop.ScreenSaver on the session bus";
    return false;
  }
  // DontQueueService makes a name already taken fail at once, where the bus could otherwise put
  // this program in line for it.
  auto reply = bus_.interface()->registerService(kService, QDBusConnectionInterface::DontQueueService,
                                                 QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    bus_.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    bus_.unregisterObject(QStringLiteral("/ScreenSaver"));
    errorText = "another program took org.freedesktop.ScreenSaver on the session bus";
    return false;
  }
  published_ = true;
  return true;
}

std::string ScreenSaverService::firstInhibitor() const {
  if (inhibitors_.empty()) return "";
  const auto& first = inhibitors_.begin()->second;
  return describe(first.application, first.reason);
}

void ScreenSaverService::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  emit ActiveChanged(active);
}

uint ScreenSaverService::Inhibit(const QString& applicationName, const QString& reason) {
  // Empty for a call from within the program; such an inhibitor has no bus name to watch and ends
  // only by its cookie.
  QString caller = calledFromDBus() ? message().service() : QString();
  uint cookie = nextCookie_++;
  // After 4294967295 the counter wraps to 0, which is stepped over, so the next cookie is 1.
  if (nextCookie_ == 0) nextCookie_ = 1;
  // Read before the entry goes in; afterwards the first inhibitor could not be told from a later
  // one.
  bool was = inhibited();
  inhibitors_[cookie] = {caller, applicationName, reason};
  if (!caller.isEmpty() && !callers_.watchedServices().contains(caller)) callers_.addWatchedService(caller);
  idleLog(describe(applicationName, reason) + " asks that the saver stay away");
  if (!was) emit inhibitedChanged(true);
  return cookie;
}

void ScreenSaverService::UnInhibit(uint cookie) {
  auto it = inhibitors_.find(cookie);
  // Only the program that asked may take its inhibitor back.
  if (it == inhibitors_.end() || (calledFromDBus() && it->second.caller != message().service())) {
    if (calledFromDBus())
      sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no inhibitor of yours has the cookie %1").arg(cookie));
    return;
  }
  removeInhibitor(cookie, "took back its request");
}

void ScreenSaverService::removeInhibitor(uint cookie, const char* why) {
  auto it = inhibitors_.find(cookie);
  if (it == inhibitors_.end()) return;
  idleLog(describe(it->second.application, it->second.reason) + " " + why);
  // Copied because the erase destroys the entry, while the name is still needed for the search
  // below.
  QString caller = it->second.caller;
  inhibitors_.erase(it);
  bool callerHasMore = false;
  // A program holding cookies 3 and 4 stays watched when 3 goes; the watch is dropped only with 4.
  for (const auto& [_, inhibitor] : inhibitors_) callerHasMore = callerHasMore || inhibitor.caller == caller;
  if (!callerHasMore && !caller.isEmpty()) callers_.removeWatchedService(caller);
  if (inhibitors_.empty()) emit inhibitedChanged(false);
}

void ScreenSaverService::callerLeft(const QString& caller) {
  // Collected first, because removeInhibitor() erases from the container that the loop walks
  // through.
  std::vector<uint> cookies;
  for (const auto& [cookie, inhibitor] : inhibitors_)
    if (inhibitor.caller == caller) cookies.push_back(cookie);
  for (uint cookie : cookies) removeInhibitor(cookie, "left the session bus: its request ends");
}

bool ScreenSaverService::GetActive() { return active_; }

bool ScreenSaverService::SetActive(bool active) {
  // The true returned below says that the request was passed on, not that the saver's state has
  // changed; GetActive() follows setActive() alone.
  emit activationRequested(active);
  return true;
}

void ScreenSaverService::SimulateUserActivity() { emit userActivity(); }

}  // namespace mw::host

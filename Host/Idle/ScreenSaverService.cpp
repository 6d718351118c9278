/*
 * Keeps a table of requests that hold the saver away, and emits inhibitedChanged only when that
 * table stops being empty or becomes empty again. A request enters through Inhibit, once refuses()
 * finds room for it, and leaves through removeInhibitor, whether its program took it back or
 * dropped off the bus. The cookie table, the per-caller sets and the watched bus names must change
 * together, which those two methods see to. The saver itself is not touched here: SetActive and
 * SimulateUserActivity only emit signals, and active_ follows what setActive is told.
 */
#include "ScreenSaverService.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include "IdleLog.hpp"
#include "InhibitorBounds.hpp"

namespace mw::host {

namespace {

std::string describe(const QString& application, const QString& reason) {
  std::string text = application.isEmpty() ? std::string("a program") : application.toStdString();
  if (!reason.isEmpty()) text += " (" + reason.toStdString() + ")";
  return text;
}

// A caller's own name for itself, as the name of a bus connection (":1.42") when it gives none.
QString callerName(const QString& caller) { return caller.isEmpty() ? QStringLiteral("a program") : caller; }

}  // namespace

ScreenSaverService::ScreenSaverService(QDBusConnection bus) : bus_(std::move(bus)) {
  callers_.setConnection(bus_);
  callers_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
  connect(&callers_, &QDBusServiceWatcher::serviceUnregistered, this, &ScreenSaverService::callerLeft);
}

ScreenSaverService::~ScreenSaverService() {
  if (!published_) return;
  bus_.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
  bus_.unregisterObject(QStringLiteral("/ScreenSaver"));
  bus_.unregisterService(kService);
}

bool ScreenSaverService::publish(std::string& errorText) {
  // Exports only the Q_SCRIPTABLE members, so the signals meant for the watcher stay inside the
  // process.
  auto options = QDBusConnection::ExportScriptableContents;
  if (!bus_.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this, options) ||
      !bus_.registerObject(QStringLiteral("/ScreenSaver"), this, options)) {
    errorText = "cannot serve org.freedesktop.ScreenSaver on the session bus";
    return false;
  }
  // The name comes after the objects, so a program that sees it appear finds them already served.
  // Without queueing, a taken name is answered at once instead of being waited for.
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
  // The map is ordered by cookie, so its first entry is the oldest request as long as the numbers
  // have not wrapped.
  if (inhibitors_.empty()) return "";
  const auto& first = inhibitors_.begin()->second;
  return describe(first.application, first.reason);
}

void ScreenSaverService::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  emit ActiveChanged(active);
}

bool ScreenSaverService::refuses(const QString& caller, const QString& application) {
  auto held = byCaller_.find(caller);
  const size_t holds = held == byCaller_.end() ? 0 : held->second.size();
  // A caller holding 31 gets its 32nd; holding 32, it is refused. The total works alike at 512.
  if (holds < InhibitorBounds::kPerCaller && inhibitors_.size() < InhibitorBounds::kInAll) return false;
  if (refusedCallers_.insert(caller).second)
    idleLog("refused a request of " + describe(application, {}) + " (" + callerName(caller).toStdString() +
            ") and those after it: it holds " + std::to_string(holds) + " already, all programs " +
            std::to_string(inhibitors_.size()));
  return true;
}

uint ScreenSaverService::Inhibit(const QString& wholeApplicationName, const QString& wholeReason) {
  QString caller = calledFromDBus() ? message().service() : QString();
  const QString applicationName = InhibitorBounds::cut(wholeApplicationName), reason = InhibitorBounds::cut(wholeReason);
  if (refuses(caller, applicationName)) {
    if (calledFromDBus())
      sendErrorReply(QDBusError::LimitsExceeded, QStringLiteral("too many requests to keep the saver away"));
    // 0 is never a valid cookie; over the bus the error reply goes out in its place.
    return 0;
  }
  // Cookies wrap after four billion requests; one still held is never given twice.
  uint cookie = 0;
  // After 4294967295 the counter wraps to 0 and is set to 1; if 1 is still held, 2 is tried. The
  // bound on held requests guarantees a free number.
  do {
    cookie = nextCookie_++;
    if (nextCookie_ == 0) nextCookie_ = 1;
  } while (inhibitors_.count(cookie));
  // Read before the insertion, which makes inhibited() true.
  bool was = inhibited();
  inhibitors_[cookie] = {caller, applicationName, reason};
  auto [held, first] = byCaller_.try_emplace(caller);
  held->second.insert(cookie);
  // One watch per caller, at its first cookie; removeInhibitor drops it with the last. A call from
  // within the process has no bus name to watch.
  if (!caller.isEmpty() && first) callers_.addWatchedService(caller);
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
  // A copy, because the erase below destroys the entry it comes from.
  QString caller = it->second.caller;
  inhibitors_.erase(it);
  // The caller has room again, so its next refusal is logged anew.
  refusedCallers_.erase(caller);
  auto held = byCaller_.find(caller);
  if (held != byCaller_.end()) {
    held->second.erase(cookie);
    if (held->second.empty()) {
      byCaller_.erase(held);
      if (!caller.isEmpty()) callers_.removeWatchedService(caller);
    }
  }
  if (inhibitors_.empty()) emit inhibitedChanged(false);
}

void ScreenSaverService::callerLeft(const QString& caller) {
  auto held = byCaller_.find(caller);
  if (held == byCaller_.end()) return;
  // A copy, because removeInhibitor shrinks this set and finally erases it while the loop runs.
  const std::set<uint> cookies = held->second;
  for (uint cookie : cookies) removeInhibitor(cookie, "left the session bus: its request ends");
}

bool ScreenSaverService::GetActive() { return active_; }

// True means only that the request was passed on; GetActive changes once setActive reports the
// saver's state.
bool ScreenSaverService::SetActive(bool active) {
  emit activationRequested(active);
  return true;
}

void ScreenSaverService::SimulateUserActivity() { emit userActivity(); }

}  // namespace mw::host

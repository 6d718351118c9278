/*
 * Keeps one entry per screen saver or shield and reduces them to a single up or down state,
 * announced only when it flips. For bus services, follow makes the entry, ownerChanged records who
 * owns the name and asks for its current state, and activeChanged applies later signals;
 * XScreenSaver's entry is fed from the output of a child process instead. Both paths end in set.
 * The constructor does all the set-up, so an XScreenSaver blank found then is announced before
 * anyone can be connected, and a user must also ask up().
 */
#include "DesktopShieldWatcher.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStandardPaths>

#include "OtherSaverProbe.hpp"

namespace mw::host {

namespace {
const QString kXScreenSaver = QStringLiteral("XScreenSaver");
constexpr int kXScreenSaverAnswerMs = 2000;

// XScreenSaver's words for a screen it covers, in -time's answer and in -watch's lines.
bool xscreensaverCovers(const std::string& text, bool watchLine) {
  // Both tests look at the start of the line, so "UNBLANK" does not count as "BLANK" although it
  // contains it.
  if (watchLine) return text.rfind("BLANK", 0) == 0 || text.rfind("LOCK", 0) == 0;
  return text.find("screen blanked since") != std::string::npos || text.find("screen locked since") != std::string::npos;
}
}  // namespace

DesktopShieldWatcher::DesktopShieldWatcher(QDBusConnection bus, bool withFreedesktop) : bus_(std::move(bus)) {
  // Without a bus nothing is followed, XScreenSaver included, and up() stays false.
  if (!bus_.isConnected()) return;
  names_.setConnection(bus_);
  names_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  connect(&names_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString& service, const QString&, const QString& owner) { ownerChanged(service, owner); });
  const QString gnome = QStringLiteral("org.gnome.ScreenSaver");
  // GNOME 43 serves the shield under the Shell's own name, and org.gnome.ScreenSaver through a
  // small proxy that the bus starts only when asked.
  follow(QStringLiteral("org.gnome.Shell.ScreenShield"), QStringLiteral("/org/gnome/ScreenSaver"), gnome,
         "GNOME Shell's screen shield");
  follow(gnome, QStringLiteral("/org/gnome/ScreenSaver"), gnome, "GNOME's screen saver");
  if (withFreedesktop) {
    const QString freedesktop = QStringLiteral("org.freedesktop.ScreenSaver");
    follow(freedesktop, QStringLiteral("/org/freedesktop/ScreenSaver"), freedesktop, "the desktop's screen saver");
  }
  follow(QStringLiteral("org.mate.ScreenSaver"), QStringLiteral("/org/mate/ScreenSaver"),
         QStringLiteral("org.mate.ScreenSaver"), "MATE's screen saver");
  follow(QStringLiteral("org.cinnamon.ScreenSaver"), QStringLiteral("/org/cinnamon/ScreenSaver"),
         QStringLiteral("org.cinnamon.ScreenSaver"), "Cinnamon's screen saver");
  followXScreenSaver();
}

DesktopShieldWatcher::~DesktopShieldWatcher() {
  // Killing the process makes it emit finished, whose handler calls set; cut off first, it cannot
  // emit changed from an object being destroyed.
  xscreensaverWatch_.disconnect(this);
  if (xscreensaverWatch_.state() == QProcess::NotRunning) return;
  xscreensaverWatch_.kill();
  xscreensaverWatch_.waitForFinished(kXScreenSaverAnswerMs);
}

void DesktopShieldWatcher::followXScreenSaver() {
  const QString command = QStandardPaths::findExecutable(QStringLiteral("xscreensaver-command"));
  if (command.isEmpty() || OtherSaverProbe::find(bus_).rfind("XScreenSaver", 0) != 0) return;
  shields_[kXScreenSaver] = Shield{QString(), QString(), "XScreenSaver's blank or lock", QString(), false};
  QProcess now;
  now.start(command, {QStringLiteral("-time")});
  // Blocks the caller for up to two seconds; with no answer in that time the entry stays down.
  if (now.waitForFinished(kXScreenSaverAnswerMs) && xscreensaverCovers(now.readAllStandardOutput().toStdString(), false))
    set(kXScreenSaver, true);
  if (now.state() != QProcess::NotRunning) now.kill();
  now.waitForFinished(kXScreenSaverAnswerMs);
  xscreensaverWatch_.setProcessChannelMode(QProcess::SeparateChannels);
  xscreensaverWatch_.setStandardErrorFile(QProcess::nullDevice());
  connect(&xscreensaverWatch_, &QProcess::readyReadStandardOutput, this, &DesktopShieldWatcher::xscreensaverSaid);
  // The daemon went away, and its blank with it.
  connect(&xscreensaverWatch_, &QProcess::finished, this, [this] { set(kXScreenSaver, false); });
  xscreensaverWatch_.start(command, {QStringLiteral("-watch")});
}

void DesktopShieldWatcher::xscreensaverSaid() {
  // Output comes in arbitrary pieces, so an unfinished line waits in the buffer: "BLA" changes
  // nothing until "NK" and a line break follow.
  xscreensaverLine_ += xscreensaverWatch_.readAllStandardOutput().toStdString();
  for (auto end = xscreensaverLine_.find('\n'); end != std::string::npos; end = xscreensaverLine_.find('\n')) {
    std::string line = xscreensaverLine_.substr(0, end);
    xscreensaverLine_.erase(0, end + 1);
    if (xscreensaverCovers(line, true))
      set(kXScreenSaver, true);
    else if (line.rfind("UNBLANK", 0) == 0)
      set(kXScreenSaver, false);
  }
}

void DesktopShieldWatcher::follow(const QString& service, const QString& path, const QString& interface,
                                  const char* label) {
  // The entry comes first because ownerChanged ignores names it does not find; the watches come
  // before the owner query, so that an owner appearing in between is still noticed.
  shields_[service] = Shield{path, interface, label, QString(), false};
  names_.addWatchedService(service);
  bus_.connect(service, path, interface, QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool)));
  // Asks the bus only who owns the name: an activatable name is not started by this.
  auto owner = bus_.interface()->serviceOwner(service);
  if (owner.isValid() && !owner.value().isEmpty()) ownerChanged(service, owner.value());
}

void DesktopShieldWatcher::ownerChanged(const QString& service, const QString& owner) {
  auto found = shields_.find(service);
  if (found == shields_.end()) return;
  // Stored before the call goes out: the reply is matched against this owner, and activeChanged
  // compares signal senders with it.
  found->second.owner = owner;
  if (owner.isEmpty()) {
    set(service, false);
    return;
  }
  auto get = QDBusMessage::createMethodCall(service, found->second.path, found->second.interface, QStringLiteral("GetActive"));
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get, 5000), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, service, owner](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    QDBusPendingReply<bool> reply = *call;
    auto it = shields_.find(service);
    // An answer of an owner that has gone since says nothing any more.
    if (reply.isValid() && it != shields_.end() && it->second.owner == owner) set(service, reply.value());
  });
}

void DesktopShieldWatcher::activeChanged(bool active) {
  // A signal carries its sender's unique bus name, not the well-known one, hence the comparison
  // with owner. If one connection owns two followed names with the same path, both entries change.
  const QString sender = message().service();
  for (auto& [service, shield] : shields_)
    if (shield.owner == sender && message().path() == shield.path) set(service, active);
}

void DesktopShieldWatcher::set(const QString& service, bool active) {
  shields_[service].active = active;
  // When two shields overlap, the second one's rise and the first one's fall leave the union true,
  // so changed is emitted only at the first rise and the last fall.
  bool now = up();
  if (now == up_) return;
  up_ = now;
  emit changed(now);
}

bool DesktopShieldWatcher::up() const {
  for (const auto& [service, shield] : shields_)
    if (shield.active) return true;
  return false;
}

std::string DesktopShieldWatcher::name() const {
  // The map is ordered by name, so with both GNOME entries active org.gnome.ScreenSaver is the one
  // named, as "Sc" sorts before "Sh".
  for (const auto& [service, shield] : shields_)
    if (shield.active) return std::string(shield.label) + " (" + service.toStdString() + ")";
  return "";
}

}  // namespace mw::host

#include "DesktopShieldWatcher.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace mw::host {

DesktopShieldWatcher::DesktopShieldWatcher(QDBusConnection bus, bool withFreedesktop) : bus_(std::move(bus)) {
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
}

void DesktopShieldWatcher::follow(const QString& service, const QString& path, const QString& interface,
                                  const char* label) {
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
  const QString sender = message().service();
  for (auto& [service, shield] : shields_)
    if (shield.owner == sender && message().path() == shield.path) set(service, active);
}

void DesktopShieldWatcher::set(const QString& service, bool active) {
  shields_[service].active = active;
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
  for (const auto& [service, shield] : shields_)
    if (shield.active) return std::string(shield.label) + " (" + service.toStdString() + ")";
  return "";
}

}  // namespace mw::host

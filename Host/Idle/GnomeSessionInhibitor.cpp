/*
 * Keeps one boolean in step with the session manager's InhibitedActions property. The constructor
 * subscribes to the service's arrival and departure and to its signals, then reads the property
 * once. Each of these paths ends in set(), which tells listeners only about real changes.
 */
#include "GnomeSessionInhibitor.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

namespace mw::host {

namespace {
constexpr const char* kPath = "/org/gnome/SessionManager";
constexpr const char* kInterface = "org.gnome.SessionManager";
}  // namespace

GnomeSessionInhibitor::GnomeSessionInhibitor(QDBusConnection bus) : bus_(std::move(bus)) {
  // Without a bus nothing is subscribed and the state stays at not inhibited.
  if (!bus_.isConnected()) return;
  watcher_.setConnection(bus_);
  watcher_.addWatchedService(kService);
  connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, &GnomeSessionInhibitor::reread);
  connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { set(false); });
  bus_.connect(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"), this,
               SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  // Older session managers announce only their inhibitors coming and going.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("InhibitorAdded"), this, SLOT(reread()));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("InhibitorRemoved"), this, SLOT(reread()));
  // The watcher reports only later arrivals, so a session manager that is already running has to
  // be asked here, after the signals are connected.
  if (bus_.interface()->isServiceRegistered(kService)) reread();
}

void GnomeSessionInhibitor::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                              const QStringList& invalidated) {
  if (interface != QLatin1String(kInterface)) return;
  // The signal may carry the new value or only name the property as invalidated, which calls for a
  // fresh read. With the idle flag 8, a value of 12 inhibits and a value of 4 does not.
  if (auto it = changed.find(QStringLiteral("InhibitedActions")); it != changed.end())
    set((it->toUInt() & kIdleFlag) != 0);
  else if (invalidated.contains(QStringLiteral("InhibitedActions")))
    reread();
}

void GnomeSessionInhibitor::reread() {
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get.setArguments({QString::fromLatin1(kInterface), QStringLiteral("InhibitedActions")});
  // Blocks the calling thread for up to five seconds; an error or a timeout counts as not
  // inhibited.
  QDBusReply<QDBusVariant> reply = bus_.call(get, QDBus::Block, 5000);
  set(reply.isValid() && (reply.value().variant().toUInt() & kIdleFlag) != 0);
}

void GnomeSessionInhibitor::set(bool inhibited) {
  if (inhibited == inhibited_) return;
  inhibited_ = inhibited;
  emit inhibitedChanged(inhibited);
}

}  // namespace mw::host

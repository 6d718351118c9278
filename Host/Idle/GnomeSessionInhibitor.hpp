// GNOME's own inhibitors: programs ask gnome-session (org.gnome.SessionManager) not to let the
// session go idle, and it shows the union of their requests in its InhibitedActions flags. The
// idle flag keeps the saver away. Follows the session manager as it comes, goes and changes the
// flags, by its signals. Main thread.
#pragma once
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>

namespace mw::host {

class GnomeSessionInhibitor : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.gnome.SessionManager";
  static constexpr uint kIdleFlag = 8;

  explicit GnomeSessionInhibitor(QDBusConnection bus);
  bool inhibited() const { return inhibited_; }

 signals:
  void inhibitedChanged(bool inhibited);

 private slots:
  void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);
  void reread();

 private:
  void set(bool inhibited);

  QDBusConnection bus_;
  QDBusServiceWatcher watcher_;
  bool inhibited_ = false;
};

}  // namespace mw::host

#include "StopNotificationDeadline.hpp"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QString>
#include <QStringList>

#include "Foundation/NSDistributedNotificationCenter.hpp"
#include "Foundation/SessionBus.hpp"
#include "ScreenSaver/ScreenSaverNotifications.hpp"
#include "StopController.hpp"

namespace mw::host {

namespace {

class BusThreadReceiver : public QObject {
  Q_OBJECT
 public slots:
  void receive(const QString& name, const QString&) {
    if (name != QLatin1String(kScreenSaverWillStopNotification)) return;
    // Asked whenever a notification comes: the views subscribe when they start, which may come later.
    if (!NSDistributedNotificationCenter::defaultCenter()->hasObserverForName(kScreenSaverWillStopNotification)) return;
    StopController::boundStopFromAnyThread();
    // A main thread that is free takes this soon after it took the notification, and then ends
    // the process at its own pace.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { StopController::mainThreadTookStop(); },
                              Qt::QueuedConnection);
  }
};

}  // namespace

void StopNotificationDeadline::watch() {
  auto bus = sessionBus();
  if (!bus.isConnected()) return;
  // Qt's connection objects, the bus interface among them, live on its D-Bus thread; a receiver
  // moved there is called there, whatever the main thread does.
  QDBusConnectionInterface* busInterface = bus.interface();
  if (!busInterface || busInterface->thread() == QCoreApplication::instance()->thread()) return;
  // Never destroyed: the watch lasts as long as the process, and the process may end from any thread.
  // Workaround(Qt 6.4): held from a static, since Qt lets go of it when the bus goes away and the exit-time leak check
  // would then count it.
  static BusThreadReceiver* receiver = nullptr;
  receiver = new BusThreadReceiver;
  receiver->moveToThread(busInterface->thread());
  bus.connect(QString(), NSDistributedNotificationCenter::kObjectPath, NSDistributedNotificationCenter::kInterface,
              NSDistributedNotificationCenter::kMember, QStringList{QString::fromLatin1(kScreenSaverWillStopNotification)},
              QStringLiteral("ss"), receiver, SLOT(receive(QString, QString)));
}

}  // namespace mw::host

#include "StopNotificationDeadline.moc"

// One hostile client of org.freedesktop.ScreenSaver: asks COUNT times, on one connection to the
// session bus, that the saver stay away, each time with a reason of LENGTH characters; prints how
// many requests were granted and refused, then leaves the bus (its requests end with it).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_inhibitor_flood COUNT LENGTH\n");
    return 64;
  }
  const int count = std::atoi(argv[1]);
  const QString reason(std::atoi(argv[2]), u'x');
  QDBusInterface screenSaver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                             QDBusConnection::sessionBus());
  int granted = 0, refused = 0;
  for (int i = 0; i < count; ++i) {
    QDBusReply<uint> reply = screenSaver.call("Inhibit", QStringLiteral("flood"), reason);
    (reply.isValid() ? granted : refused)++;
  }
  std::printf("granted=%d refused=%d\n", granted, refused);
  return 0;
}

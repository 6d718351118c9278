// A real GNOME Shell of the test's own: gnome-shell --headless --wayland on one virtual monitor,
// run as the tests' unprivileged compositor user (it refuses root), with a home folder, a session
// bus and a system bus of its own. The buses allow every user, so that the test and the programs
// it starts as root reach the Shell as a session's own programs would.
//
// gnome-shell asks the system bus at start whether it runs under a display manager, and makes
// its screen shield (org.gnome.Shell.ScreenShield) only then; GDM cannot run here, so a small object of
// the fixture answers in its place on the private system bus. A test-only extension in the home
// folder turns on the Shell's unsafe mode, so that Eval can read its state (Main.modalCount, the
// shield). Keys and pointer moves come through mutter's own org.gnome.Mutter.RemoteDesktop.
// Main thread.
#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QVariantMap>
#include <memory>
#include <string>
#include <vector>

namespace mw::test {

// What gnome-shell reads of GDM on the system bus.
class DisplayManagerStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.gnome.DisplayManager.Manager")
  Q_PROPERTY(QString Version READ version)
 public:
  QString version() const { return QStringLiteral("43.0"); }
 public slots:
  Q_SCRIPTABLE void RegisterSession(const QVariantMap&) {}
};

class HeadlessGnomeShell {
 public:
  struct Options {
    int width = 1280, height = 720;
    // org.gnome.desktop.session idle-delay, in seconds (0: never idle).
    int idleDelaySeconds = 0;
  };
  explicit HeadlessGnomeShell(const Options& options);
  HeadlessGnomeShell() : HeadlessGnomeShell(Options{}) {}
  ~HeadlessGnomeShell();
  HeadlessGnomeShell(const HeadlessGnomeShell&) = delete;
  HeadlessGnomeShell& operator=(const HeadlessGnomeShell&) = delete;

  static bool available();
  bool ok() const { return ready_; }
  const std::string& whyNot() const { return whyNot_; }
  std::string log() const;

  // Whether the Shell made its screen shield, which it serves as org.gnome.Shell.ScreenShield
  // (GNOME 43 serves org.gnome.ScreenSaver through a small proxy that the bus starts on demand).
  // Besides the display manager it asks for systemd's seat folder, /run/systemd/seats.
  bool hasShield() const;

  std::string socket() const { return runtime_ + "/wayland-0"; }
  const std::string& sessionBusAddress() const { return sessionAddress_; }
  // The test's own connection to the Shell's session bus.
  QDBusConnection sessionBus() const;
  // WAYLAND_DISPLAY and the session bus of this Shell, no X display.
  void applyTo(QProcessEnvironment& env) const;

  // Runs JavaScript in the Shell; answers its JSON result, or "" when it failed.
  std::string eval(const std::string& script) const;
  // Main.modalCount: how many of the Shell's modal layers (overview, dialogs, shield) stand now.
  int modalCount() const;
  // `gsettings ARGS` as the Shell's user, on its session bus; answers the exit status.
  int gsettings(const std::vector<std::string>& args) const;

 private:
  bool start();
  std::vector<std::string> asShellUser(const std::vector<std::string>& command) const;
  bool startDaemon(QProcess& daemon, const std::string& config, const std::string& socketPath);
  QProcessEnvironment shellEnvironment() const;

  Options options_;
  std::string dir_, runtime_, home_, whyNot_, sessionAddress_, systemAddress_;
  unsigned uid_ = 0, gid_ = 0;
  QProcess systemBus_, sessionBus_, shell_;
  // On a thread of its own: the Shell asks it while the test waits on a call to the Shell.
  QThread displayManagerThread_;
  std::unique_ptr<DisplayManagerStandIn> displayManager_;
  bool ready_ = false;
};

// A remote-desktop session of mutter's, held by the test's connection to the Shell's bus: keys,
// clicks and pointer moves as a user's devices give them.
class ShellInput {
 public:
  explicit ShellInput(const HeadlessGnomeShell& shell);
  ~ShellInput();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Linux input key codes (30: A, 125: the left Super key).
  bool key(unsigned code);
  bool click();
  bool move(double dx, double dy);

 private:
  bool call(const char* method, const QVariantList& arguments);
  QDBusConnection bus_;
  QString session_;
  std::string error_;
};

}  // namespace mw::test

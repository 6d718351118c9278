#include "HeadlessGnomeShell.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ChildProcess.hpp"
#include "Foundation/FileDescriptorIO.hpp"
#include "HeadlessCompositor.hpp"
#include "TestSupport.hpp"

namespace mw::test {

namespace {

using namespace std::chrono_literals;

// The Shell wants an extension's folder name and the uuid in its metadata to be equal, and
// enabled-extensions lists the same name; all three come from this constant.
constexpr const char* kExtension = "mw-unsafe@mirawall.test";

// A bus that every user may join and use as it likes.
std::string busConfig(const char* type, const std::string& socketPath, bool sessionServices) {
  // The open policy is needed because the test, possibly root, and the Shell's user share the bus,
  // and the test claims a service name on it. With sessionServices the bus can also start
  // installed session services on demand; without it, it offers what connects by itself.
  return std::string("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n  <type>") +
         type + "</type>\n  <listen>unix:path=" + socketPath + "</listen>\n  <auth>EXTERNAL</auth>\n" +
         (sessionServices ? "  <standard_session_servicedirs/>\n" : "") +
         "  <policy context=\"default\">\n    <allow user=\"*\"/>\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
         "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
}

QStringList toList(const std::vector<std::string>& items) {
  QStringList list;
  for (const auto& item : items) list << QString::fromStdString(item);
  return list;
}

// Returns at once for a process that never started, so the destructor may call it however far
// start() got.
void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(5000);
  }
}

}  // namespace

bool HeadlessGnomeShell::available() { return !findProgram("gnome-shell").empty() && !findProgram("dbus-daemon").empty(); }

// start() gives a reason for its early failures; for a Shell that does not come up it leaves
// whyNot_ empty and the log is used instead.
HeadlessGnomeShell::HeadlessGnomeShell(const Options& options) : options_(options) {
  if (!available()) {
    whyNot_ = "gnome-shell is not installed";
    return;
  }
  if (!compositorUser(uid_, gid_, whyNot_)) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "mirawall-gnome-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    whyNot_ = "no folder for the Shell";
    return;
  }
  dir_ = pattern;
  runtime_ = dir_ + "/runtime";
  home_ = dir_ + "/home";
  ready_ = start();
  if (!ready_ && whyNot_.empty()) whyNot_ = "gnome-shell did not come up:\n" + log();
}

// The Shell ends before the buses it is connected to, and the folder goes after everything that
// writes into it.
HeadlessGnomeShell::~HeadlessGnomeShell() {
  stop(shell_);
  stop(sessionBus_);
  stop(systemBus_);
  // Qt keeps a named connection until it is told to drop it. dir_ is part of the name, so two
  // Shells in one process do not share a connection.
  if (displayManager_) QDBusConnection::disconnectFromBus(QString::fromStdString("gnome-system-" + dir_));
  displayManagerThread_.quit();
  displayManagerThread_.wait();
  QDBusConnection::disconnectFromBus(QString::fromStdString("gnome-session-" + dir_));
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// Adds the setpriv prefix only for root, since another user cannot change ids; the "--" separates
// setpriv's options from those of the command.
std::vector<std::string> HeadlessGnomeShell::asShellUser(const std::vector<std::string>& command) const {
  std::vector<std::string> full;
  if (::geteuid() == 0)
    full = {findProgram("setpriv"), "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
            "--clear-groups", "--"};
  full.insert(full.end(), command.begin(), command.end());
  return full;
}

// Built from nothing, so the test's own session does not leak in. The bus addresses must be set
// before the first call, which is why start() fills them in ahead of the daemons.
QProcessEnvironment HeadlessGnomeShell::shellEnvironment() const {
  QProcessEnvironment env;
  env.insert("PATH", QString::fromLocal8Bit(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  env.insert("HOME", QString::fromStdString(home_));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime_));
  env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(sessionAddress_));
  env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromStdString(systemAddress_));
  return env;
}

// Success means that the socket exists and the daemon is still running. --nofork keeps the daemon
// as the process that QProcess watches.
bool HeadlessGnomeShell::startDaemon(QProcess& daemon, const std::string& config, const std::string& socketPath) {
  daemon.setProcessEnvironment(shellEnvironment());
  daemon.setStandardOutputFile(QString::fromStdString(dir_ + "/shell.log"), QIODevice::Append);
  daemon.setStandardErrorFile(QString::fromStdString(dir_ + "/shell.log"), QIODevice::Append);
  auto command = asShellUser({findProgram("dbus-daemon"), "--config-file=" + config, "--nofork", "--nopidfile"});
  daemon.start(QString::fromStdString(command.front()), toList({command.begin() + 1, command.end()}));
  if (!daemon.waitForStarted(10000)) return false;
  // The wait also ends when the daemon has exited, to save the rest of the 20 seconds; the state
  // check after it tells the two endings apart.
  return waitUntil([&] { return std::filesystem::exists(socketPath) || daemon.state() == QProcess::NotRunning; }, 20s) &&
         daemon.state() == QProcess::Running;
}

bool HeadlessGnomeShell::start() {
  for (const auto& folder : {runtime_, home_, home_ + "/.local/share/gnome-shell/extensions/" + kExtension})
    std::filesystem::create_directories(folder);
  const std::string extension = home_ + "/.local/share/gnome-shell/extensions/" + kExtension;
  // The Shell loads an extension only for the versions listed here, so another major version has
  // to be added. From 45 on, extensions are ES modules and the init() form below no longer fits.
  std::ofstream(extension + "/metadata.json")
      << "{\"uuid\": \"" << kExtension
      << "\", \"name\": \"Mirawall tests\", \"description\": \"Lets the tests read the Shell's state\", "
         "\"shell-version\": [\"43\"]}\n";
  // The Shell refuses Eval to callers unless unsafe_mode is on, and without Eval the waits further
  // down could not succeed.
  std::ofstream(extension + "/extension.js")
      << "function init() {\n  return {\n    enable() { global.context.unsafe_mode = true; },\n"
         "    disable() { global.context.unsafe_mode = false; },\n  };\n}\n";
  std::ofstream(dir_ + "/system.conf") << busConfig("system", runtime_ + "/system_bus", false);
  std::ofstream(dir_ + "/session.conf") << busConfig("session", runtime_ + "/session_bus", true);
  // Runs after the files above are written, since root made them and the Shell's user must be able
  // to write in its home. The runtime folder is closed to others as XDG_RUNTIME_DIR requires,
  // while its parent is opened up from mkdtemp's 0700.
  if (run("chown -R " + std::to_string(uid_) + ":" + std::to_string(gid_) + " '" + dir_ + "'") != 0 ||
      ::chmod(runtime_.c_str(), 0700) != 0 || ::chmod(dir_.c_str(), 0755) != 0) {
    whyNot_ = "cannot hand the Shell's folders to its user";
    return false;
  }
  systemAddress_ = "unix:path=" + runtime_ + "/system_bus";
  sessionAddress_ = "unix:path=" + runtime_ + "/session_bus";
  if (!startDaemon(systemBus_, dir_ + "/system.conf", runtime_ + "/system_bus") ||
      !startDaemon(sessionBus_, dir_ + "/session.conf", runtime_ + "/session_bus")) {
    whyNot_ = "the Shell's buses did not start:\n" + log();
    return false;
  }

  // A named connection to the private address; QDBusConnection::systemBus() is not used, as it
  // would follow the test's own environment.
  auto system = QDBusConnection::connectToBus(QString::fromStdString(systemAddress_),
                                              QString::fromStdString("gnome-system-" + dir_));
  displayManager_ = std::make_unique<DisplayManagerStandIn>();
  // The object is registered before the service name, so whoever sees the name also finds the
  // object.
  if (!system.registerObject("/org/gnome/DisplayManager/Manager", displayManager_.get(),
                             QDBusConnection::ExportAllProperties | QDBusConnection::ExportScriptableSlots) ||
      !system.registerService("org.gnome.DisplayManager")) {
    whyNot_ = "cannot serve the display manager's stand-in";
    return false;
  }
  displayManagerThread_.start();
  displayManager_->moveToThread(&displayManagerThread_);

  std::string idle = std::to_string(options_.idleDelaySeconds);
  for (const auto& setting : std::vector<std::vector<std::string>>{
           {"set", "org.gnome.shell", "enabled-extensions", std::string("['") + kExtension + "']"},
           {"set", "org.gnome.desktop.session", "idle-delay", "uint32 " + idle},
           {"set", "org.gnome.desktop.screensaver", "lock-enabled", "false"}})
    if (gsettings(setting) != 0) {
      whyNot_ = "gsettings failed:\n" + log();
      return false;
    }

  auto env = shellEnvironment();
  shell_.setProcessEnvironment(env);
  shell_.setStandardOutputFile(QString::fromStdString(dir_ + "/shell.log"), QIODevice::Append);
  shell_.setStandardErrorFile(QString::fromStdString(dir_ + "/shell.log"), QIODevice::Append);
  // The monitor's size is one argument: 1280 and 720 give "1280x720".
  auto command = asShellUser({findProgram("gnome-shell"), "--headless", "--wayland", "--no-x11", "--virtual-monitor",
                              std::to_string(options_.width) + "x" + std::to_string(options_.height)});
  shell_.start(QString::fromStdString(command.front()), toList({command.begin() + 1, command.end()}));
  if (!shell_.waitForStarted(10000)) return false;
  // Up once its extension has made Eval answer.
  if (!waitUntil(
          [&] {
            // A Shell that has exited ends the wait early; the state is tested once more after it,
            // so this does not count as success.
            if (shell_.state() != QProcess::Running) return true;
            // The socket is checked first because it is cheap, whereas eval may block for up to 10
            // seconds.
            return std::filesystem::exists(socket()) && eval("global.context.unsafe_mode") == "true";
          },
          60s) ||
      shell_.state() != QProcess::Running)
    return false;
  // The Shell ends its start-up by showing its overview, a modal layer of its own: once it has,
  // the tests start from the desktop.
  if (!waitUntil([&] { return eval("Main.layoutManager._startingUp") == "false"; }, 30s)) return false;
  // The answer is ignored: the wait below checks the effect. A failed eval gives "" and a failed
  // modalCount gives -1, so neither passes for a hidden overview.
  eval("Main.overview.hide()");
  return waitUntil([&] { return modalCount() == 0 && eval("Main.overview.visible") == "false"; }, 20s);
}

// Asks the bus whether the shield's name has an owner; a failed call yields false as well.
bool HeadlessGnomeShell::hasShield() const {
  return sessionBus().interface()->isServiceRegistered("org.gnome.Shell.ScreenShield").value();
}

std::string HeadlessGnomeShell::log() const {
  std::string text;
  if (!dir_.empty()) readWholeFile(dir_ + "/shell.log", text);
  return text;
}

// The first call opens the connection, and later ones get the same one back by its name. It needs
// sessionAddress_ to be set and the bus to be running.
QDBusConnection HeadlessGnomeShell::sessionBus() const {
  return QDBusConnection::connectToBus(QString::fromStdString(sessionAddress_), QString::fromStdString("gnome-session-" + dir_));
}

// Clients get the Shell's session bus but not its system bus, so the rest of their environment
// stays as it was.
void HeadlessGnomeShell::applyTo(QProcessEnvironment& env) const {
  env.insert("WAYLAND_DISPLAY", QString::fromStdString(socket()));
  env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(sessionAddress_));
  env.remove("DISPLAY");
#if defined(__SANITIZE_ADDRESS__)
  // As under the other compositors (HeadlessCompositor::applyTo).
  env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
#endif
}

// Eval answers with a success flag and the result as JSON, so the number 0 arrives as "0", while a
// string would come with its quotes. An empty result means a refused call, a script that threw, or
// no answer within 10 seconds.
std::string HeadlessGnomeShell::eval(const std::string& script) const {
  auto call = QDBusMessage::createMethodCall("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval");
  call << QString::fromStdString(script);
  QDBusMessage reply = sessionBus().call(call, QDBus::Block, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2 || !reply.arguments()[0].toBool())
    return "";
  return reply.arguments()[1].toString().toStdString();
}

// -1 stands for "unknown", so a Shell that does not answer is not mistaken for one without modal
// layers.
int HeadlessGnomeShell::modalCount() const {
  std::string count = eval("Main.modalCount");
  return count.empty() ? -1 : std::stoi(count);
}

// Answers gsettings' exit code, or -1 when it did not start, crashed or took longer than 20
// seconds; a process still running then is killed as the QProcess goes out of scope.
int HeadlessGnomeShell::gsettings(const std::vector<std::string>& args) const {
  QProcess process;
  process.setProcessEnvironment(shellEnvironment());
  process.setStandardOutputFile(QString::fromStdString(dir_ + "/shell.log"), QIODevice::Append);
  process.setStandardErrorFile(QString::fromStdString(dir_ + "/shell.log"), QIODevice::Append);
  std::vector<std::string> command{findProgram("gsettings")};
  command.insert(command.end(), args.begin(), args.end());
  command = asShellUser(command);
  process.start(QString::fromStdString(command.front()), toList({command.begin() + 1, command.end()}));
  if (!process.waitForStarted(10000) || !process.waitForFinished(20000)) return -1;
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Creates a session, starts it, then sends the first input; an empty error_ at the end means that
// all three worked. bus_ is a handle to the Shell's session connection, not a new connection.
ShellInput::ShellInput(const HeadlessGnomeShell& shell) : bus_(shell.sessionBus()) {
  // Plain calls: a QDBusInterface keeps what it introspects for the life of the process.
  auto create = QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                                               "org.gnome.Mutter.RemoteDesktop", "CreateSession");
  QDBusReply<QDBusObjectPath> session = bus_.call(create, QDBus::Block, 10000);
  if (!session.isValid()) {
    error_ = session.error().message().toStdString();
    return;
  }
  // The reply holds the object path of the new session, and call() addresses its later messages to
  // that path.
  session_ = session.value().path();
  if (!call("Start", {})) {
    error_ = "the remote-desktop session did not start";
    return;
  }
  // mutter adds the session's keyboard and pointer to the seat at their first use: a Shift key and
  // a still pointer make them, before any client under test looks at the seat.
  if (!key(42) || !move(0, 0)) error_ = "the remote-desktop session takes no input";
}

// An empty path means that no session was created, so there is nothing to stop.
ShellInput::~ShellInput() {
  if (!session_.isEmpty()) call("Stop", {});
}

// Waits for the reply, so true means that mutter accepted the call. QtDBus derives the message's
// signature from the C++ types of the arguments, which therefore must match the method's.
bool ShellInput::call(const char* method, const QVariantList& arguments) {
  auto message = QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", session_,
                                                "org.gnome.Mutter.RemoteDesktop.Session", method);
  message.setArguments(arguments);
  return bus_.call(message, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

// Presses and releases the key with an evdev code, such as 42 for the left Shift. The code is
// unsigned because the method takes a uint32; if the press fails, no release is sent.
bool ShellInput::key(unsigned code) {
  return call("NotifyKeyboardKeycode", {code, true}) && call("NotifyKeyboardKeycode", {code, false});
}

bool ShellInput::click() {
  // 272: BTN_LEFT.
  return call("NotifyPointerButton", {272, true}) && call("NotifyPointerButton", {272, false});
}

// The doubles give the two "d" arguments that the method expects, so whole numbers must not be
// passed on as int.
bool ShellInput::move(double dx, double dy) { return call("NotifyPointerMotionRelative", {dx, dy}); }

}  // namespace mw::test

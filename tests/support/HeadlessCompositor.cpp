/*
 * Runs a private sway or weston for a test and drives it through child processes. The constructor
 * picks the user, makes a temporary folder, hands it over and starts the compositor; socket_ is
 * filled in only after a connection to the socket has worked, so it doubles as the sign of
 * success, and a failure leaves its reason in whyNot_. Screenshots, key presses and sway commands
 * are short-lived clients that go through runClient, which takes its environment from
 * clientEnvironment. VirtualPointer instead keeps one helper process alive and exchanges single
 * lines with it: "ready" once, then "ok" after a command.
 */
#include "HeadlessCompositor.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.hpp"
#include "Foundation/FileDescriptorIO.hpp"
#include "TestSupport.hpp"

namespace mw::test {

namespace {

// Pasted unquoted into the shell command below, so it must stay free of spaces and quotes.
constexpr const char* kCompositorUser = "mirawall-wayland";

}  // namespace

// The unprivileged user the compositor runs as, made once (and kept) when missing. Several test
// processes may ask at once: useradd runs under a lock, after a second look.
bool compositorUser(unsigned& uid, unsigned& gid, std::string& why) {
  // Without root there is no switching of users, so the ids are the test's own; asCompositorUser
  // makes the same check and then adds no prefix.
  if (::geteuid() != 0) {
    uid = ::getuid();
    gid = ::getgid();
    return true;
  }
  // The first lookup spares the usual case a shell. Within the lock, getent succeeding skips
  // useradd and still gives status 0, so a process that lost the race passes too.
  if (!::getpwnam(kCompositorUser)) {
    std::string command = std::string("flock /tmp/mirawall-wayland-user.lock sh -c 'getent passwd ") + kCompositorUser +
                          " >/dev/null || useradd --system --no-create-home --home-dir /nonexistent --shell "
                          "/usr/sbin/nologin " + kCompositorUser + "'";
    if (run(command) != 0) {
      why = "could not make the user " + std::string(kCompositorUser);
      return false;
    }
  }
  // Looked up again because the entry may have been made just now. The result points to static
  // storage that a later call overwrites, so the ids are copied out at once.
  const passwd* user = ::getpwnam(kCompositorUser);
  if (!user) {
    why = "no user " + std::string(kCompositorUser);
    return false;
  }
  uid = user->pw_uid;
  gid = user->pw_gid;
  return true;
}

namespace {

// Asks whether something listens on the socket: a socket file alone proves nothing, since it can
// be there before its server listens or after it has died.
bool canConnect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and its last byte is never written, so the path stays terminated.
  // sun_path holds 108 bytes on Linux, so socket paths have to stay within 107 characters.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A file that cannot be read is not reported here, so callers judge by the text: startSway rejects
// an empty display name.
std::string readFile(const std::string& path) {
  std::string text;
  readWholeFile(path, text);
  return text;
}

QStringList toList(const std::vector<std::string>& items) {
  QStringList list;
  for (const auto& item : items) list << QString::fromStdString(item);
  return list;
}

}  // namespace

bool HeadlessCompositor::available(Kind kind) {
  return !findProgram(kind == Kind::Sway ? "sway" : "weston").empty();
}

// Returns early at the first step that fails, leaving socket_ empty; callers must check ok()
// before using the object.
HeadlessCompositor::HeadlessCompositor(const Options& options) : options_(options) {
  if (!available(options.kind)) {
    whyNot_ = options.kind == Kind::Sway ? "sway is not installed" : "weston is not installed";
    return;
  }
  if (!compositorUser(uid_, gid_, whyNot_)) return;
  // mkdtemp writes the final name over the six X's, hence the modifiable string. dir_ is set only
  // after it succeeds, so the destructor has no folder to remove if none was made.
  std::string pattern = (std::filesystem::temp_directory_path() / "mirawall-wayland-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    whyNot_ = "no runtime folder";
    return;
  }
  dir_ = pattern;
  // The folder serves as XDG_RUNTIME_DIR, which has to belong to its user and be closed to others.
  // A test running as root can still enter it.
  if (::chown(dir_.c_str(), uid_, gid_) != 0 || ::chmod(dir_.c_str(), 0700) != 0) {
    whyNot_ = "cannot hand the runtime folder to the compositor's user";
    return;
  }
  bool started = options.kind == Kind::Sway ? startSway() : startWeston();
  // The start methods return false without a reason of their own, so the compositor's log becomes
  // the message.
  if (!started && whyNot_.empty()) whyNot_ = "the compositor did not start:\n" + log();
}

// Asks the compositor to end, and kills it if it has not after 5 seconds. The folder goes last,
// because the running process still has its log and socket there; the error_code form keeps a
// failed removal from throwing out of a destructor.
HeadlessCompositor::~HeadlessCompositor() {
  if (paused_) resume();
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

// As root with uid and gid 998, {"sway", "-c", "f"} becomes setpriv --reuid=998 --regid=998
// --clear-groups -- sway -c f, with the programs' found paths; otherwise it comes back unchanged.
// The "--" keeps setpriv from reading the command's own options.
std::vector<std::string> HeadlessCompositor::asCompositorUser(const std::vector<std::string>& command) const {
  std::vector<std::string> full;
  if (::geteuid() == 0)
    full = {findProgram("setpriv"), "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
            "--clear-groups", "--"};
  full.insert(full.end(), command.begin(), command.end());
  return full;
}

// Writes the configuration, starts sway, waits for the ready file, then learns from it which
// socket names sway chose.
bool HeadlessCompositor::startSway() {
  std::ostringstream config;
  config << "xwayland disable\n";
  // Three outputs of width 1280 are placed at x = 0, 1280 and 2560, side by side with no gap.
  if (!options_.inside)
    for (int i = 0; i < options_.outputs; ++i)
      config << "output HEADLESS-" << i + 1 << " resolution " << options_.width << "x" << options_.height
             << " position " << i * options_.width << " 0\n";
  // The exec line added after this writes both names to ready.tmp and renames it. A rename within
  // one folder is atomic, so waitForReady cannot see a half-written file.
  config << options_.swayConfig << "\n";
  // sway runs its config's exec lines once it serves clients: the ready file says it is up.
  config << "exec sh -c 'printf \"%s\\n%s\\n\" \"$WAYLAND_DISPLAY\" \"$SWAYSOCK\" > " << dir_ << "/ready.tmp && mv "
         << dir_ << "/ready.tmp " << dir_ << "/ready'\n";
  std::string configPath = dir_ + "/sway.config";
  // The temporary stream closes at the end of this statement, so the whole text is on disk before
  // sway reads it.
  std::ofstream(configPath) << config.str();
  if (::chown(configPath.c_str(), uid_, gid_) != 0) return false;

  // Starts empty, so the display, session and sway variables of the test's own environment do not
  // reach the compositor.
  QProcessEnvironment env;
  env.insert("PATH", QString::fromLocal8Bit(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  env.insert("HOME", QString::fromStdString(dir_));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_));
  // Lets wlroots start without any input device.
  env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
  env.insert("WLR_RENDERER", "pixman");
  // The outer compositor is borrowed, not owned: closeNestedOutput uses the pointer again later,
  // so it must outlive this object.
  if (options_.inside) {
    env.insert("WLR_BACKENDS", "wayland");
    env.insert("WLR_WL_OUTPUTS", QString::number(options_.outputs));
    // Has to be the absolute path: a bare name would be looked up in XDG_RUNTIME_DIR, which is
    // this compositor's own folder.
    env.insert("WAYLAND_DISPLAY", QString::fromStdString(options_.inside->socket()));
  } else {
    env.insert("WLR_BACKENDS", "headless");
    env.insert("WLR_HEADLESS_OUTPUTS", QString::number(options_.outputs));
  }
  process_.setProcessEnvironment(env);
  process_.setStandardOutputFile(QString::fromStdString(dir_ + "/compositor.log"));
  // Appends, so that opening the log a second time does not empty it.
  process_.setStandardErrorFile(QString::fromStdString(dir_ + "/compositor.log"), QIODevice::Append);
  auto command = asCompositorUser({findProgram("sway"), "-c", configPath});
  // The front is setpriv or sway itself, depending on the user; the rest are its arguments.
  process_.start(QString::fromStdString(command.front()), toList({command.begin() + 1, command.end()}));
  if (!process_.waitForStarted(10000)) return false;
  if (!waitForReady(std::chrono::seconds(20))) return false;
  std::istringstream ready(readFile(dir_ + "/ready"));
  std::string display, ipc;
  std::getline(ready, display);
  std::getline(ready, ipc);
  // The display name is relative to the runtime folder: "wayland-1" stands for dir_ +
  // "/wayland-1".
  if (display.empty() || !canConnect(dir_ + "/" + display)) return false;
  socket_ = dir_ + "/" + display;
  swaySocket_ = ipc;
  return true;
}

// The socket name can be fixed because the folder is private to this object. Of the options, only
// the width and height are used here.
bool HeadlessCompositor::startWeston() {
  QProcessEnvironment env;
  env.insert("PATH", QString::fromLocal8Bit(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  env.insert("HOME", QString::fromStdString(dir_));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_));
  process_.setProcessEnvironment(env);
  process_.setStandardOutputFile(QString::fromStdString(dir_ + "/compositor.log"));
  process_.setStandardErrorFile(QString::fromStdString(dir_ + "/compositor.log"), QIODevice::Append);
  // Without --use-pixman the headless output renders nothing and has no pixels to show; --debug
  // lets any client take a screenshot.
  auto command = asCompositorUser({findProgram("weston"), "--backend=headless-backend.so", "--use-pixman", "--debug",
                                   "--socket=wayland-mw", "--idle-time=0",
                                   "--width=" + std::to_string(options_.width),
                                   "--height=" + std::to_string(options_.height)});
  process_.start(QString::fromStdString(command.front()), toList({command.begin() + 1, command.end()}));
  if (!process_.waitForStarted(10000)) return false;
  // weston makes its socket once its outputs and shell are up.
  std::string path = dir_ + "/wayland-mw";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline && process_.state() == QProcess::Running) {
    if (canConnect(path)) {
      socket_ = path;
      return true;
    }
    // Serves as the pause between tries. Unlike a plain sleep it returns early when weston exits,
    // and it updates the state that the loop tests without needing an event loop.
    process_.waitForFinished(50);
  }
  return false;
}

// Gives false when the time is up and also as soon as the compositor exits, so a bad configuration
// does not cost the whole timeout.
bool HeadlessCompositor::waitForReady(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline && process_.state() == QProcess::Running) {
    if (::access((dir_ + "/ready").c_str(), R_OK) == 0) return true;
    process_.waitForFinished(50);
  }
  return false;
}

// Changes just these variables and keeps the rest of the caller's environment.
void HeadlessCompositor::applyTo(QProcessEnvironment& env) const {
  env.insert("WAYLAND_DISPLAY", QString::fromStdString(socket_));
  env.remove("DISPLAY");
  if (!swaySocket_.empty()) env.insert("SWAYSOCK", QString::fromStdString(swaySocket_));
#if defined(__SANITIZE_ADDRESS__)
  // A host on Wayland leaves one block of a library that is unloaded at exit, which the leak
  // checker can neither name nor suppress; the address checks still run.
  env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
#endif
}

// Starts from the test's own environment, unlike the compositor's, which is built from nothing.
QProcessEnvironment HeadlessCompositor::clientEnvironment() const {
  auto env = QProcessEnvironment::systemEnvironment();
  applyTo(env);
  // A Qt client would otherwise follow the platform plugin chosen for the test process itself.
  env.remove("QT_QPA_PLATFORM");
  // Clients keep their shared-memory buffers there (swaynag fails without one).
  if (!env.contains("XDG_RUNTIME_DIR")) env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_));
  return env;
}

std::string HeadlessCompositor::log() const { return dir_.empty() ? "" : readFile(dir_ + "/compositor.log"); }

// Runs the client as the test's user, not the compositor's. It also answers -1 for an empty
// command, a program that does not start and one that crashes; exit codes lie between 0 and 255,
// so the two cannot be confused.
int HeadlessCompositor::runClient(const std::vector<std::string>& command, std::string* output,
                                  std::chrono::milliseconds timeout) const {
  if (command.empty()) return -1;
  QProcess client;
  client.setProcessEnvironment(clientEnvironment());
  // When the output is wanted, the channels stay apart so that error text does not mix into it;
  // otherwise errors show up in the test's own error stream.
  client.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::ForwardedErrorChannel);
  client.start(QString::fromStdString(command.front()), toList({command.begin() + 1, command.end()}));
  if (!client.waitForStarted(10000)) return -1;
  if (!client.waitForFinished(static_cast<int>(timeout.count()))) {
    client.kill();
    client.waitForFinished(5000);
    return -1;
  }
  // Filled in even when the client exits with an error, but left untouched when it did not start
  // or ran out of time.
  if (output) *output = client.readAllStandardOutput().toStdString();
  return client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
}

int HeadlessCompositor::swaymsg(const std::vector<std::string>& args, std::string* output) const {
  std::vector<std::string> command{"swaymsg"};
  command.insert(command.end(), args.begin(), args.end());
  return runClient(command, output);
}

// For "WL-1" the criterion is [title=" - WL-1$"]. The "$" ties it to the end of the title, so the
// window of WL-10 is not closed as well.
int HeadlessCompositor::closeNestedOutput(const std::string& name) const {
  if (!options_.inside) return -1;
  // wlroots titles an output's window "wlroots - NAME".
  return options_.inside->swaymsg({"[title=\" - " + name + "$\"]", "kill"});
}

std::vector<std::string> HeadlessCompositor::outputNames() const {
  std::string text;
  if (swaymsg({"-t", "get_outputs", "-r"}, &text) != 0) return {};
  // Each output object has one "name" key; nothing else in the answer is called that.
  std::vector<std::string> names;
  // The search is plain text, so it depends on the space after the colon. The key is 9 characters
  // long: found at 10, the name starts at 19, and a closing quote at 29 gives the 10 characters of
  // HEADLESS-1.
  const std::string key = "\"name\": \"";
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    auto start = at + key.size();
    names.push_back(text.substr(start, text.find('"', start) - start));
  }
  return names;
}

// The screenshot programs run as the test's user and write into dir_, which works because that
// user is either root or the folder's owner.
QImage HeadlessCompositor::grab(bool withCursor, const std::string& output) const {
  if (options_.kind == Kind::Weston) {
    // weston-screenshooter writes one file, named by the time, into its working folder.
    std::string folder = dir_ + "/shots-" + std::to_string(::getpid());
    // Must be emptied first: the picture's name is not known beforehand, so whatever file lies in
    // the folder is taken as the picture.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    QImage image;
    // The folder is passed as $1 instead of being pasted into the script, so the shell does not
    // parse it; the extra "sh" fills $0.
    if (runClient({"/bin/sh", "-c", "cd \"$1\" && exec weston-screenshooter", "sh", folder}) == 0)
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        image = QImage(QString::fromStdString(entry.path().string()));
    std::filesystem::remove_all(folder);
    return image;
  }
  std::string file = dir_ + "/grab-" + std::to_string(::getpid()) + ".png";
  std::vector<std::string> command{"grim"};
  if (withCursor) command.push_back("-c");
  if (!output.empty()) command.insert(command.end(), {"-o", output});
  command.push_back(file);
  if (runClient(command) != 0) return {};
  // The constructor decodes the whole file, so it can be deleted right after.
  QImage image(QString::fromStdString(file));
  ::unlink(file.c_str());
  return image;
}

int HeadlessCompositor::type(const std::vector<std::string>& wtypeArgs) const {
  std::vector<std::string> command{"wtype"};
  command.insert(command.end(), wtypeArgs.begin(), wtypeArgs.end());
  return runClient(command);
}

// The state check matters: processId() is 0 for a process that is not running, and kill(0, ...)
// would stop the test's own process group. paused_ is set only once the signal was sent, so that
// the destructor and kill() know to resume.
bool HeadlessCompositor::pause() {
  // setpriv runs the compositor in its own process: the pid is the compositor's.
  if (process_.state() != QProcess::Running || ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP) != 0) return false;
  paused_ = true;
  return true;
}

bool HeadlessCompositor::resume() {
  if (process_.state() != QProcess::Running || ::kill(static_cast<pid_t>(process_.processId()), SIGCONT) != 0) return false;
  paused_ = false;
  return true;
}

// Waits for the exit to be noticed, so the destructor then finds nothing to end. socket_ keeps its
// value, so ok() stays true afterwards.
void HeadlessCompositor::kill() {
  if (paused_) resume();
  process_.kill();
  process_.waitForFinished(5000);
}

// The compositor is needed only here, for its environment; no reference to it is kept.
VirtualPointer::VirtualPointer(const HeadlessCompositor& compositor) {
  process_.setProcessEnvironment(compositor.clientEnvironment());
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral(MW_BUILD_DIR "/tests/mw-test-pointer"), {});
  if (!process_.waitForStarted(10000)) return;
  // Part of a line may arrive first, so this goes on until a whole line is there, or until 10
  // seconds pass in silence or the helper exits. Then readLine finds no "ready" and ready_ stays
  // false.
  while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
  }
  ready_ = process_.readLine().trimmed() == "ready";
}

VirtualPointer::~VirtualPointer() {
  if (process_.state() == QProcess::NotRunning) return;
  // End of input is the request to leave; a helper still running 5 seconds later is killed.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

// One line out, one line back. The answer has to be read before the next command, which would
// otherwise take it for its own, and the line must not contain a newline.
bool VirtualPointer::command(const std::string& line) {
  if (!ready_) return false;
  process_.write((line + "\n").c_str());
  process_.waitForBytesWritten(5000);
  while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
  }
  return process_.readLine().trimmed() == "ok";
}

// std::to_string writes six decimals: move(1.5, 0) sends "move 1.500000 0.000000".
bool VirtualPointer::move(double dx, double dy) { return command("move " + std::to_string(dx) + " " + std::to_string(dy)); }
// The centre of a single 1280x720 output is sent as "to 640 360 1280 720".
bool VirtualPointer::moveTo(int x, int y, int layoutWidth, int layoutHeight) {
  return command("to " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(layoutWidth) + " " +
                 std::to_string(layoutHeight));
}
bool VirtualPointer::click() { return command("click"); }


}  // namespace mw::test

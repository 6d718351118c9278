// The one main of every suite: a QApplication (offscreen unless a display is set), mpv's locale,
// a configuration folder of the process's own, so that nothing a suite does (a store opened
// without a test's own folder, a file dialog's saved state) lands in the real home, and a session
// bus of the process's own: a saver that stops posts the stop notification on its bus, and on a
// shared bus that would end every other test process whose views watch for it.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>


namespace {

// A dbus-daemon of this process's own, started while the process is still single-threaded (a fork
// after the Qt and sanitizer threads exist is not supported by ThreadSanitizer). It ends with this
// process however that ends (an abort included, when Qt cannot open the display), and it writes
// nothing to the suite's output, which the runner reads to its end. Answers its pid, or -1 when
// none could be started; the address goes into DBUS_SESSION_BUS_ADDRESS.
pid_t startOwnSessionBus() {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return -1;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent is already gone
    dup2(out[1], STDOUT_FILENO);
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    close(out[0]);
    char program[] = "dbus-daemon";
    char session[] = "--session", nofork[] = "--nofork", nopid[] = "--nopidfile", print[] = "--print-address=1";
    char* args[] = {program, session, nofork, nopid, print, nullptr};
    execvp(program, args);
    _exit(127);
  }
  close(out[1]);
  std::string address;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
  close(out[0]);
  if (address.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The build lists every suite's tests (--gtest_list_tests) to register them with ctest. Listing
  // runs no test, so it starts no bus and makes no QApplication: both would print their warnings
  // about the build machine (the daemon's fd limit, Qt's runtime folder) into the build's output.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // A suite that reruns itself as a child passes its own folder down; only the outermost run makes one.
  const char* configDir = nullptr;
  bool outermost = !std::getenv("MW_SUITE_CONFIG_HOME");
  std::string configTemplate = (std::filesystem::temp_directory_path() / "mirawall-suite-config-XXXXXX").string();
  if (outermost) {
    configDir = mkdtemp(configTemplate.data());
    if (configDir) {
      setenv("XDG_CONFIG_HOME", configDir, 1);
      setenv("MW_SUITE_CONFIG_HOME", configDir, 1);
    }
  }
  // Every suite gets a bus whether or not the runner has one: the host and stop-watcher suites
  // need a bus to talk over, and the tests of a missing bus take it away in their child processes.
  pid_t bus = outermost ? startOwnSessionBus() : -1;
  int status = 0;
  {
    QApplication app(argc, argv);
    // libmpv refuses to start under any other numeric locale, and QApplication resets it.
    std::setlocale(LC_NUMERIC, "C");
    status = RUN_ALL_TESTS();
  }
  if (bus > 0) {
    kill(bus, SIGTERM);
    waitpid(bus, nullptr, 0);
  }
  if (configDir) {
    std::error_code ec;
    std::filesystem::remove_all(configDir, ec);
  }
  return status;
}

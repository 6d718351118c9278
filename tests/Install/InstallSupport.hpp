// Fixtures for the Install suite: programs run to their end with an environment of the test's
// choosing, a scratch installation of the built tree, a password database of the test's own, and
// an X server of the test's own.
#pragma once
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PrivateDisplay.hpp"
#include "TestSupport.hpp"

namespace mw::test {

struct ProgramRun {
  int status = -1;  // exit status, or -1 when it did not start or end normally in time
  std::string out, err;
};

inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const QProcessEnvironment& env, int timeoutMs = 120000) {
  QProcess process;
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  process.setProcessEnvironment(env);
  process.start(QString::fromStdString(program), list);
  ProgramRun result;
  if (!process.waitForStarted(20000)) return result;
  process.closeWriteChannel();
  bool ended = process.waitForFinished(timeoutMs);
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  if (!ended) {
    process.kill();
    process.waitForFinished(10000);
    return result;
  }
  if (process.exitStatus() == QProcess::NormalExit) result.status = process.exitCode();
  return result;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The messages of the saver's log lines in a text, in order, without the line's prefix.
inline std::vector<std::string> saverMessages(const std::string& text) {
  std::vector<std::string> messages;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto at = line.find("Mirawall screensaver: ");
    if (at != std::string::npos) messages.push_back(line.substr(at));
  }
  return messages;
}

// The backups --install-xscreensaver left in a folder.
inline std::vector<std::string> backupsIn(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind(".xscreensaver.bak-", 0) == 0) found.push_back(entry.path().string());
  return found;
}

// The environment of a user whose folders all lie in `root`: home, configuration, runtime.
inline QProcessEnvironment userEnvironment(const std::string& root) {
  std::error_code ec;
  for (const char* folder : {"home", "config", "runtime"}) std::filesystem::create_directories(root + "/" + folder, ec);
  std::filesystem::permissions(root + "/runtime", std::filesystem::perms::owner_all, ec);
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", QString::fromStdString(root + "/home"));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(root + "/config"));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(root + "/runtime"));
  env.remove("XSCREENSAVER_WINDOW");
  return env;
}

inline bool haveLibrary(const std::string& name) {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/lib/x86_64-linux-gnu"})
    if (::access((std::string(dir) + "/" + name).c_str(), R_OK) == 0) return true;
  return false;
}

// Gives the process's real user ID the home folder `home` in a password database of its own
// (libnss-wrapper), since the saver takes the home folder from there and not from $HOME.
inline void usePasswordDatabase(QProcessEnvironment& env, const TempDir& tmp, const std::string& home) {
  std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
  env.insert("LD_PRELOAD", "libnss_wrapper.so");
  env.insert("NSS_WRAPPER_PASSWD",
             QString::fromStdString(tmp.write("nss/passwd", "tester:x:" + uid + ":" + gid + ":Tester:" + home + ":/bin/sh\n")));
  env.insert("NSS_WRAPPER_GROUP", QString::fromStdString(tmp.write("nss/group", "testers:x:" + gid + ":\n")));
  // The sanitizer runtime wants to come first, and refuses a libc opened with RTLD_DEEPBIND.
  QString asan = env.value("ASAN_OPTIONS");
  env.insert("ASAN_OPTIONS", asan.isEmpty() ? "verify_asan_link_order=0" : asan + ":verify_asan_link_order=0");
  env.insert("NSS_WRAPPER_DISABLE_DEEPBIND", "1");
}

// `cmake --install` of the built tree into a folder; answers false when it failed.
inline bool installInto(const std::string& prefix, std::string* log = nullptr) {
  auto run = runProgram("cmake", {"--install", MW_BUILD_DIR, "--prefix", prefix}, QProcessEnvironment::systemEnvironment());
  if (log) *log = run.out + run.err;
  return run.status == 0;
}

// The installed program as one test's user has it: a display of the test's own, the host
// installed into a scratch prefix, and the user's environment on that display.
struct InstalledForAUser {
  PrivateDisplay display;
  TempDir tmp;
  std::string prefix = tmp.path() + "/prefix";
  QProcessEnvironment env;
  // Answers whether the display started and the install went through.
  bool install() {
    if (!display.ok() || !installInto(prefix)) return false;
    env = userEnvironment(tmp.path() + "/user");
    display.applyTo(env);
    return true;
  }
};

inline bool onPath(const std::string& program) {
  return std::system(("command -v '" + program + "' >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace mw::test

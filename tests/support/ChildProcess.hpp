// Runs this test program again as a child process, with one filter of tests, an environment of the
// test's choosing and optionally behind a wrapper command (setpriv to become another user), for
// cases that need another user, a preloaded library or a password database of their own. The
// child-only tests skip themselves unless childRole() names them.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/FileDescriptorIO.hpp"
#include "Foundation/NSProcessInfo.hpp"
#include "TestSupport.hpp"

extern char** environ;

namespace mw::test {

inline const char* const kChildRoleVariable = "MW_TEST_CHILD";

// The role this process was started in by a parent test, or "" in a normal run.
inline std::string childRole() {
  const char* role = std::getenv(kChildRoleVariable);
  return role ? role : "";
}

struct ChildResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
  // The child ran at least one test, none skipped, and all passed.
  bool passed() const {
    return status == 0 && output.find("[  PASSED  ] ") != std::string::npos &&
           output.find("[  PASSED  ] 0 tests") == std::string::npos &&
           output.find("[  SKIPPED ]") == std::string::npos;
  }
};

// The absolute path of a program found in PATH, or "".
inline std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// env: a value sets the variable, nothing removes it; everything else is inherited.
inline ChildResult runSelfAsChild(const std::string& gtestFilter,
                                  const std::map<std::string, std::optional<std::string>>& env,
                                  const std::vector<std::string>& wrapper = {}) {
  ChildResult result;
  const std::string self = NSProcessInfo::executablePath();
  if (self.empty()) return result;

  std::vector<std::string> args = wrapper;
  args.push_back(self);
  args.push_back("--gtest_filter=" + gtestFilter);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (auto& [name, value] : env) {
    if (value)
      merged[name] = *value;
    else
      merged.erase(name);
  }
  std::vector<std::string> entries;
  for (auto& [name, value] : merged) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  char outputTemplate[] = "/tmp/mirawall-child-XXXXXX";
  int out = ::mkstemp(outputTemplate);
  if (out < 0) return result;
  // The child may run as another user; it only writes to the descriptor it inherits.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out);
  if (spawned == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  readWholeFile(outputTemplate, result.output);
  ::unlink(outputTemplate);
  return result;
}

// The environment that makes the sanitizer runtime accept a library preloaded ahead of it.
inline std::string asanOptionsAllowingPreload() {
  const char* current = std::getenv("ASAN_OPTIONS");
  std::string options = current ? current : "";
  if (!options.empty()) options += ":";
  return options + "verify_asan_link_order=0";
}

// A password database for a child process: the real user ID mapped to a home folder, to an empty
// home field, or left out. Answers the variables that make the child use it.
enum class HomeEntry { Folder, EmptyField, NoEntry };

inline std::map<std::string, std::optional<std::string>> passwordDatabaseEnvironment(const TempDir& tmp,
                                                                                      HomeEntry entry,
                                                                                      const std::string& home) {
  std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
  std::string passwd = "other:x:64000:64000:Someone else:/nonexistent:/bin/false\n";
  if (entry == HomeEntry::Folder) passwd += "tester:x:" + uid + ":" + gid + ":Tester:" + home + ":/bin/sh\n";
  if (entry == HomeEntry::EmptyField) passwd += "tester:x:" + uid + ":" + gid + ":Tester::/bin/sh\n";
  std::string group = "testers:x:" + gid + ":\nothers:x:64000:\n";
  return {
      {"LD_PRELOAD", "libnss_wrapper.so"},
      {"NSS_WRAPPER_PASSWD", tmp.write("nss/passwd", passwd)},
      {"NSS_WRAPPER_GROUP", tmp.write("nss/group", group)},
      {"ASAN_OPTIONS", asanOptionsAllowingPreload()},
      // The sanitizer runtime refuses a libc opened with RTLD_DEEPBIND, which the wrapper uses.
      {"NSS_WRAPPER_DISABLE_DEEPBIND", "1"},
  };
}

inline bool haveNssWrapper() {
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/lib/x86_64-linux-gnu"})
    if (::access((std::string(dir) + "/libnss_wrapper.so").c_str(), R_OK) == 0) return true;
  return false;
}

// Runs the child-only tests that `filter` matches in a child process of `role` whose password
// database holds the real user as `entry` says, with a home folder made for it and named in
// MW_TEST_HOME; `adjust` changes the child's environment further, given the parent's folder.
// Skips the test without libnss-wrapper.
using ChildEnvironment = std::map<std::string, std::optional<std::string>>;
inline void runWithPasswordDatabase(const std::string& role, const std::string& filter, HomeEntry entry,
                                    const std::function<void(TempDir&, ChildEnvironment&)>& adjust = {}) {
  if (!haveNssWrapper()) GTEST_SKIP() << "libnss-wrapper is not installed";
  TempDir parent;
  std::string home = parent.mkdir("home/tester");
  auto env = passwordDatabaseEnvironment(parent, entry, home);
  env[kChildRoleVariable] = role;
  env["MW_TEST_HOME"] = home;
  if (adjust) adjust(parent, env);
  auto result = runSelfAsChild(filter, env);
  EXPECT_TRUE(result.passed()) << "child exited with " << result.status << ":\n" << result.output;
}

}  // namespace mw::test

// The lock file the store takes beside its file for each write, left behind by a writer that was
// killed: taken over at once where its writer is gone, never where a live writer holds it. The
// writers here are real processes that make the lock as QLockFile does (the file, then an
// exclusive flock on it, then the owner's lines) and are killed at a chosen step.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLockFile>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ScreenSaver/StaleLockFile.hpp"
#include "StoreFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

std::string hostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// A writer that makes the lock file and is killed after writing `owner` into it (nothing: killed
// before it filled it in; withPid: its own pid first, as QLockFile writes). Answers its pid, which
// has ended when this returns. The child only makes system calls: this process has threads.
pid_t killedWriter(const std::string& lockPath, const std::string& owner, bool withPid = false) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
    if (withPid) {
      char digits[16];
      int n = 0;
      for (pid_t p = ::getpid(); p > 0; p /= 10) digits[n++] = static_cast<char>('0' + p % 10);
      while (n > 0) (void)!::write(fd, &digits[--n], 1);
    }
    if (!owner.empty() && ::write(fd, owner.data(), owner.size()) != static_cast<ssize_t>(owner.size())) ::_exit(1);
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer did not get as far as its lock";
  return pid;
}

// A writer that made the lock file and holds it, not yet having filled it in, until destroyed.
class LiveWriter {
 public:
  explicit LiveWriter(const std::string& lockPath) {
    int ready[2], release[2];
    EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(release, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // The pipes' other ends are the parent's: holding them here would keep the release from coming.
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      char byte = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
      (void)!::write(ready[1], &byte, 1);
      (void)!::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char byte = 0;
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 1) << "the live writer did not take its lock";
    ::close(ready[0]);
  }
  ~LiveWriter() {
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

class StaleLock : public StoreTest {
 protected:
  std::string lock() const { return file() + ".lock"; }
};

TEST_F(StaleLock, IsTakenOverOnlyWhereItsWriterIsGone) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    bool stale;
  } cases[] = {
      {"empty, its writer killed before it filled it in", [](const std::string& p) { killedWriter(p, ""); }, true},
      {"naming its writer, which was killed",
       [](const std::string& p) { killedWriter(p, "\nsaverhost\n" + hostName() + "\n", true); }, true},
      {"naming no process", [](const std::string& p) { killedWriter(p, "not a lock file\n"); }, true},
      {"naming an ended writer of another machine",
       [](const std::string& p) {
         pid_t gone = killedWriter(p + ".first", "");
         ::unlink((p + ".first").c_str());
         int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
         std::string text = std::to_string(gone) + "\nsaverhost\nanother-machine.example\n";
         EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
         ::close(fd);
       },
       false},
  };
  tmp.mkdir("config/saverhost");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(lock());
    ASSERT_EQ(::access(lock().c_str(), F_OK), 0);
    LogCapture capture;
    EXPECT_EQ(StaleLockFile::removeIfStale(lock()), c.stale);
    EXPECT_EQ(::access(lock().c_str(), F_OK) == 0, !c.stale);
    EXPECT_EQ(saverLines(capture).size(), c.stale ? 1u : 0u);
    ::unlink(lock().c_str());
  }
}

TEST_F(StaleLock, ALiveWritersLockIsLeftAlone) {
  tmp.mkdir("config/saverhost");
  {
    SCOPED_TRACE("another process, before it filled the file in");
    LiveWriter writer(lock());
    EXPECT_FALSE(StaleLockFile::removeIfStale(lock()));
    EXPECT_EQ(::access(lock().c_str(), F_OK), 0);
  }
  ::unlink(lock().c_str());
  {
    SCOPED_TRACE("QLockFile in this process");
    QLockFile held(QString::fromStdString(lock()));
    ASSERT_TRUE(held.tryLock());
    EXPECT_FALSE(StaleLockFile::removeIfStale(lock()));
    EXPECT_EQ(::access(lock().c_str(), F_OK), 0);
  }
}

// The store's own write: it goes through at once. The lock file is kept young while the write
// runs, so that only its writer being gone can let the write through, not the lock's age (QLockFile
// waits 30 s for that, with the settings window frozen). Should the write
// wait all the same, the keeper gives up after a while and removes the lock itself, and the test
// fails.
TEST_F(StaleLock, TheStoresWriteTakesOverTheLockOfAKilledWriter) {
  tmp.mkdir("config/saverhost");
  killedWriter(lock(), "");
  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;
  std::atomic<bool> keeperRemovedIt{false};
  std::thread keeper([&] {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::unique_lock guard(mutex);
    while (!done) {
      if (std::chrono::steady_clock::now() > giveUp) {
        keeperRemovedIt = ::unlink(lock().c_str()) == 0;
        break;
      }
      (void)::utimensat(AT_FDCWD, lock().c_str(), nullptr, 0);
      doneChanged.wait_for(guard, std::chrono::milliseconds(50));
    }
  });
  LogCapture capture;
  auto store = open();
  ASSERT_TRUE(store);
  store->setObject("/videos/new.mp4", kKey);
  bool saved = store->synchronize();
  {
    std::lock_guard guard(mutex);
    done = true;
  }
  doneChanged.notify_all();
  keeper.join();
  EXPECT_TRUE(saved);
  EXPECT_FALSE(keeperRemovedIt) << "the write waited for the lock of a writer that is gone";
  EXPECT_EQ(open()->stringForKey(kKey), "/videos/new.mp4");
  EXPECT_EQ(saverLines(capture), std::vector<std::string>{"saverhost: lock file " + lock() +
                                                        " names no writer and none holds it; took it over"});
}

// A lock that a live writer holds is never taken over: the store's write waits for it a while,
// then fails, saying so, and the file stays as it was.
TEST_F(StaleLock, AWriteFailsWhileALiveWriterHoldsTheLock) {
  const std::string bytes = "[General]\nCustomClipPath=/videos/a.mp4\n";
  tmp.write(std::string("config/saverhost/") + kModule + ".ini", bytes);
  LiveWriter writer(lock());
  auto store = open();
  ASSERT_TRUE(store);
  store->setObject("/videos/b.mp4", kKey);
  LogCapture capture;
  EXPECT_FALSE(store->synchronize());
  EXPECT_EQ(saverLines(capture), std::vector<std::string>{"saverhost: preferences file " + file() +
                                                        " could not be saved (another program held its lock file " +
                                                        lock() + " for two seconds); it holds what it held before"});
  EXPECT_EQ(read(file()), bytes);
  EXPECT_EQ(::access(lock().c_str(), F_OK), 0) << "the live writer's lock stays";
}

}  // namespace

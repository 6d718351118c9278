// The module preferences store: read after write across separately opened stores, removal,
// values that must round-trip, values of another type, when the store is unavailable, damaged
// files kept rather than lost, a user's own lines kept through a rewrite, and a private file
// written by rename.
#include <fcntl.h>

#include <cstdio>

#include "StoreFixture.hpp"

using namespace mw;
using namespace mw::test;

namespace {

// Writes the pick twice through the store, then answers the files beside it whose names hold
// `marker`: the copies the store kept of what it rewrote.
std::vector<std::string> writeTwiceAndListCopies(ScreenSaverDefaults& store, const std::string& folder,
                                                 const std::string& marker) {
  // The first write is the one that must make the copy. The second finds a file the store wrote
  // itself, so a copy made on every write would show up as a second entry in the answer.
  store.setObject("/videos/new.mp4", kKey);
  EXPECT_TRUE(store.synchronize());
  store.setObject("/videos/newer.mp4", kKey);
  EXPECT_TRUE(store.synchronize());
  std::vector<std::string> copies;
  // The marker is looked for in the whole path, so it must be text that the folder's own path
  // can't hold. The callers' markers start with ".ini.", which neither the store's file nor its
  // ".ini.lock" matches beyond that point.
  for (auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().string().find(marker) != std::string::npos) copies.push_back(e.path().string());
  return copies;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class Store : public StoreTest {};

TEST_F(Store, WrittenValueIsWhatTheNextOpenedStoreReads) {
  // Not even the configuration folder exists yet, so the modes checked at the end are those the
  // store gave to what it made itself.
  ASSERT_FALSE(std::filesystem::exists(configHome()));
  auto writer = open();
  ASSERT_TRUE(writer);
  EXPECT_FALSE(writer->stringForKey(kKey));
  writer->setObject("/videos/first.mp4", kKey);
  EXPECT_TRUE(writer->synchronize());

  // Opened while the writer is still open: synchronize alone must be enough for others to see the
  // value, without closing the writer.
  auto reader = open();
  EXPECT_EQ(reader->stringForKey(kKey), "/videos/first.mp4");
  // A store opened before the write and kept open sees it as well.
  writer->setObject("/videos/second.mov", kKey);
  writer->synchronize();
  EXPECT_EQ(open()->stringForKey(kKey), "/videos/second.mov");

  // A removed key must read as no value at all, as it did before the first write, not as empty
  // text.
  writer->removeObjectForKey(kKey);
  writer->synchronize();
  EXPECT_FALSE(open()->stringForKey(kKey));
  EXPECT_EQ(mode(folder()), 0700u);
  EXPECT_EQ(mode(file()), 0600u);
}

// The values are picked for what the INI format gives a meaning: a comma makes a list, a leading @
// marks a typed value, a backslash starts an escape, a semicolon starts a comment, and bare spaces
// at the ends are trimmed. The store has to escape each so that it comes back as the same text.
TEST_F(Store, TextValuesRoundTripUnchanged) {
  const std::string values[] = {
      "relative/clip.mp4",
      "/with a line\nbreak.mp4",
      "/carriage\rreturn\ttab.mov",
      "/a, b and c.mp4",
      "@Variant(not really)",
      "@ByteArray(nor this)",
      "\"quoted\".mp4",
      "/back\\slash\\n.m4v",
      "/semi;colon=equals[General].mp4",
      "  leading and trailing spaces  ",
      "/\u00c9t\u00e9 \u00e0 la plage \u2014 \u00fc.mov",
      "/" + std::string(64 * 1024, 'x') + ".mp4",
      "",
  };
  for (const auto& value : values) {
    // Cut to 60 bytes, or a failure would print the whole 64 KiB value.
    SCOPED_TRACE(value.substr(0, 60));
    // Each round writes the same file again, so a value also has to replace the one before it
    // completely.
    auto store = open();
    store->setObject(value, kKey);
    ASSERT_TRUE(store->synchronize());
    EXPECT_EQ(open()->stringForKey(kKey), value);
  }
  // Nothing the values held leaked into other keys or lines.
  std::string text = read(file());
  // Two line ends are the [General] line and the one key's line. A break written unescaped, or a
  // key left over from an earlier round, would add a third.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text.substr(0, 200);
}

// Each write reads the file again under its lock and puts only its own changes in: two stores
// open at once (the settings window and the sheet), or a store and another program's edit, never
// undo each other's values.
TEST_F(Store, ChangesMadeSinceTheStoreOpenedStay) {
  auto sheet = open();
  auto window = open();
  ASSERT_TRUE(sheet && window);
  sheet->setObject("/videos/a.mp4", kKey);
  window->setObject("20", "IdleMinutes");
  ASSERT_TRUE(sheet->synchronize());
  ASSERT_TRUE(window->synchronize());
  EXPECT_EQ(open()->stringForKey(kKey), "/videos/a.mp4");
  EXPECT_EQ(open()->stringForKey("IdleMinutes"), "20");

  auto store = open();
  tmp.write(std::string("config/saverhost/") + kModule + ".ini", read(file()) + "; edited by hand\nAdded=yes\n");
  store->removeObjectForKey("IdleMinutes");
  ASSERT_TRUE(store->synchronize());
  EXPECT_EQ(read(file()), "[General]\nCustomClipPath=/videos/a.mp4\n; edited by hand\nAdded=yes\n");
}

// QSettings turns these texts into a byte array, a list of two strings, a typed variant and an
// invalid value. The store still opens, and stringForKey answers nothing instead of converting
// them to text.
TEST_F(Store, ValueOfAnotherTypeReadsAsNothing) {
  const char* files[] = {
      "[General]\nCustomClipPath=@ByteArray(/videos/clip.mp4)\n",
      "[General]\nCustomClipPath=/videos/a, /videos/b\n",
      "[General]\nCustomClipPath=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n",
      "[General]\nCustomClipPath=@Invalid()\n",
  };
  for (const char* text : files) {
    SCOPED_TRACE(text);
    TempDir round;
    ScopedEnv config("XDG_CONFIG_HOME", round.path());
    // The bytes go to the file directly, since setObject would escape them into plain text.
    round.write(std::string("saverhost/") + kModule + ".ini", text);
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->stringForKey(kKey));
  }
}

TEST_F(Store, HandWrittenPlainPathReads) {
  const std::string bytes = "; written by hand\n[General]\nCustomClipPath=/videos/by hand.mp4\n\n[Other]\nkey=value\n";
  tmp.write(std::string("config/saverhost/") + kModule + ".ini", bytes);
  LogCapture capture;
  auto store = open();
  EXPECT_EQ(store->stringForKey(kKey), "/videos/by hand.mp4");
  store->setObject("/videos/new.mp4", kKey);
  EXPECT_TRUE(store->synchronize());
  // Only the value's line changes: the comment and the other section stay where they were.
  EXPECT_EQ(read(file()), "; written by hand\n[General]\nCustomClipPath=/videos/new.mp4\n\n[Other]\nkey=value\n");
  EXPECT_TRUE(copiesBeside().empty());
  EXPECT_TRUE(saverLines(capture).empty());
}

// Another program's edit reaches the next opened store, also one that keeps the file's size, in
// place or by rename. (Each edit moves the modification time on by a second, so that a reader that
// told versions apart by size and time alone would see it too; the sizes stay the same.)
TEST_F(Store, EditsByAnotherProgramAreSeenByTheNextOpenedStore) {
  // Sets the modification time to one second after that of the version replaced, not to the
  // present time, so two edits in a row end up one and two seconds later however fast the test
  // runs. The access time is kept.
  auto laterTimes = [](const std::string& path, const struct stat& before) {
    timespec times[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, before.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  // An ASSERT in a lambda returns from the lambda only, so after a failed step here the test goes
  // on to its next check.
  auto inPlace = [&](const std::string& path, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    laterTimes(path, before);
  };
  auto byRename = [&](const std::string& path, const std::string& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // The unnamed stream closes at the end of this statement, so the bytes are written before the
    // times are set. A later flush would move the modification time again.
    std::ofstream(path + ".new", std::ios::binary) << bytes;
    laterTimes(path + ".new", before);
    ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
  };
  const std::pair<const char*, std::function<void(const std::string&, const std::string&)>> edits[] = {
      {"in place", inPlace}, {"by rename", byRename}};
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    tmp.write(std::string("config/saverhost/") + kModule + ".ini", "[General]\nCustomClipPath=/videos/aaaa.mp4\n");
    ASSERT_EQ(open()->stringForKey(kKey), "/videos/aaaa.mp4");
    // Read a second time so that the edit below meets a file QSettings has already parsed, where
    // an outdated value could come from memory.
    ASSERT_EQ(open()->stringForKey(kKey), "/videos/aaaa.mp4");
    // Both versions are 42 bytes long, so the size gives no hint of the change and only the
    // modification time does.
    edit(file(), "[General]\nCustomClipPath=/videos/bbbb.mp4\n");
    EXPECT_EQ(open()->stringForKey(kKey), "/videos/bbbb.mp4");
    // The key is gone from the file, so its earlier value must not live on by being merged with
    // what is read now.
    edit(file(), "[General]\nOtherKey=/videos/cccc.mp4\n");
    EXPECT_FALSE(open()->stringForKey(kKey));
    edit(file(), "[General]\nCustomClipPath=/videos/dddd.mp4\n");
    EXPECT_EQ(open()->stringForKey(kKey), "/videos/dddd.mp4");
    std::filesystem::remove(file());
    EXPECT_FALSE(open()->stringForKey(kKey)) << "a removed file leaves nothing picked";
  }
}

// In each case open() must answer null, so that callers learn at once that nothing can be stored,
// and it must do so without a log line.
TEST_F(Store, UnavailableWhereNoFolderCanBeMadeOrWritten) {
  struct Case {
    const char* name;
    // Builds the obstacle inside the round's folder first and then answers the path, so the
    // obstacle is in place before the variable points there.
    std::function<std::string(const TempDir&)> configHome;  // what XDG_CONFIG_HOME becomes
  } cases[] = {
      {"configuration folder under a regular file",
       [](const TempDir& t) { return t.write("plain-file", "x") + "/config"; }},
      {"a regular file in place of the store's folder",
       [](const TempDir& t) {
         t.write("config/saverhost", "not a folder");
         return t.path() + "/config";
       }},
      {"a folder in place of the store's file",
       [](const TempDir& t) {
         t.mkdir(std::string("config/saverhost/") + kModule + ".ini");
         return t.path() + "/config";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir round;
    ScopedEnv config("XDG_CONFIG_HOME", c.configHome(round));
    LogCapture capture;
    EXPECT_FALSE(open());
    EXPECT_TRUE(saverLines(capture).empty());
  }
}

TEST_F(Store, ModuleNameMustBeAPlainName) {
  // The name becomes part of a file name, so a slash could lead out of the store's folder, and "."
  // or ".." are folder names. Such names are refused with null, not cleaned up.
  for (const char* name : {"", ".", "..", "../escape", "a/b", "line\nbreak"})
    EXPECT_FALSE(ScreenSaverDefaults::defaultsForModuleWithName(name)) << name;
  EXPECT_FALSE(std::filesystem::exists(tmp.path() + "/escape.ini"));
}

TEST_F(Store, RelativeConfigHomeIsIgnoredForTheHomeFolder) {
  // The XDG base directory rules call a relative path invalid. Taking it would make the store's
  // place depend on the current directory.
  ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
  // The fallback is $HOME/.config, so HOME has to point into the test's folder, or the store would
  // open in the real home.
  ScopedEnv home("HOME", tmp.path() + "/home");
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->filePath(), tmp.path() + "/home/.config/saverhost/" + kModule + ".ini");
}

TEST_F(Store, DamagedFileIsKeptBesideBeforeTheFirstWrite) {
  std::string junk;
  // 37 is odd, so any 256 steps in a row give every byte value once, starting 11, 48, 85; the 512
  // bytes hold each value twice, NUL and line breaks included.
  for (int i = 0; i < 512; ++i) junk += static_cast<char>((i * 37 + 11) & 0xff);
  struct Case {
    const char* name;
    // A std::string, because one case holds a NUL. Its length is given as 41: 39 bytes of text,
    // the NUL and a last line break. Without the length, the string would end at the NUL and the
    // file would be sound.
    std::string bytes;
  } cases[] = {
      {"section without its bracket", "[General\nCustomClipPath=/videos/a.mp4\n"},
      {"line that is no key", "[General]\nCustomClipPath=/videos/a.mp4\nthis line is not a key\n"},
      {"binary junk", junk},
      {"not UTF-8", "[General]\nCustomClipPath=/videos/\xff\xfe.mp4\n"},
      {"a NUL byte", std::string("[General]\nCustomClipPath=/videos/a.mp4\n\0\n", 41)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir round;
    ScopedEnv config("XDG_CONFIG_HOME", round.path());
    std::string path = round.write(std::string("saverhost/") + kModule + ".ini", c.bytes);
    ::chmod(path.c_str(), 0644);

    LogCapture capture;
    auto store = open();
    // Damage alone doesn't make the store unavailable; it only calls for a copy before writing.
    ASSERT_TRUE(store);
    (void)store->stringForKey(kKey);
    EXPECT_EQ(read(path), c.bytes) << "opening and reading change nothing";
    auto copies = writeTwiceAndListCopies(*store, round.path() + "/saverhost", ".ini.unreadable-");
    // Fatal on failure, since the checks below index copies[0].
    ASSERT_EQ(copies.size(), 1u) << "one copy, made before the first write only";
    EXPECT_EQ(read(copies[0]), c.bytes);
    EXPECT_EQ(mode(copies[0]), 0600u);
    // Comparing the whole list also proves that two writes logged one line, and that it names the
    // copy really made.
    EXPECT_EQ(saverLines(capture), std::vector<std::string>{"saverhost: preferences file " + path +
                                                          " could not be read; kept it as " + copies[0]});
    // The second value is read back, so the store stays usable after the damaged file was put
    // aside.
    EXPECT_EQ(open()->stringForKey(kKey), "/videos/newer.mp4");
    // The file was opened to others with 0644 before, so 0600 shows that the write made it
    // private.
    EXPECT_EQ(mode(path), 0600u);
  }
}

TEST_F(Store, DamagedFileOpenedTwiceIsStillKept) {
  // The parse remembered from the first opening must not hide the damage from the second.
  std::string bytes = "[General\nCustomClipPath=/videos/a.mp4\n";
  std::string path = tmp.write(std::string("config/saverhost/") + kModule + ".ini", bytes);
  (void)open()->stringForKey(kKey);
  LogCapture capture;
  // By now QSettings reports the file as sound, so its status can't be what decides on the copy;
  // the bytes themselves have to be checked.
  auto second = open();
  second->setObject("/videos/new.mp4", kKey);
  second->synchronize();
  auto copies = copiesBeside();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(read(copies[0]), bytes);
  EXPECT_EQ(saverLines(capture).size(), 1u);
}

TEST_F(Store, CopiesNeverReplaceEachOther) {
  // Two damaged files in the same second must give two copies, not one copy overwritten.
  std::string first = "[General\nfirst\n", second = "[General\nsecond\n";
  // The second round puts new damage over the file the first round had just made sound, so another
  // copy is due.
  for (const std::string& bytes : {first, second}) {
    tmp.write(std::string("config/saverhost/") + kModule + ".ini", bytes);
    auto store = open();
    store->setObject("/videos/x.mp4", kKey);
    store->synchronize();
  }
  auto copies = copiesBeside();
  ASSERT_EQ(copies.size(), 2u);
  // A set, because the folder lists its files in no fixed order. Equality shows that each original
  // survived in one of the copies.
  std::set<std::string> kept{read(copies[0]), read(copies[1])};
  EXPECT_EQ(kept, (std::set<std::string>{first, second}));
}

TEST_F(Store, WriteReplacesTheFileByRename) {
  auto store = open();
  store->setObject("/videos/one.mp4", kKey);
  store->synchronize();
  // Taken after the first write, which created the file, so the comparison is between two versions
  // the store wrote.
  struct stat before {};
  ASSERT_EQ(::stat(file().c_str(), &before), 0);
  store->setObject("/videos/two.mp4", kKey);
  store->synchronize();
  struct stat after {};
  ASSERT_EQ(::stat(file().c_str(), &after), 0);
  // A new inode: the old file was never truncated in place, so a crash leaves one or the other.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(mode(file()), 0600u);
  EXPECT_TRUE(copiesBeside().empty()) << "no temporary file is left behind";
}

TEST_F(Store, ExistingFileOpenToOthersBecomesPrivateOnWrite) {
  std::string path = tmp.write(std::string("config/saverhost/") + kModule + ".ini", "[General]\nCustomClipPath=/a.mp4\n");
  ::chmod(path.c_str(), 0666);
  auto store = open();
  // Opening must not tighten the mode either; that waits for the first write.
  EXPECT_EQ(mode(path), 0666u) << "reading leaves the file alone";
  store->setObject("/b.mp4", kKey);
  store->synchronize();
  EXPECT_EQ(mode(path), 0600u);
}

TEST_F(Store, ReadingNeverCreatesTheFile) {
  auto store = open();
  EXPECT_FALSE(store->stringForKey(kKey));
  // Closing is part of the check, because QSettings also writes pending changes when it is
  // destroyed.
  store.reset();
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// A dotfile manager links the store's file to one of its own: the write goes through the link,
// as a new file renamed over the one it names, in that file's folder; the link stays, and the
// file keeps the mode its owner gave it.
TEST_F(Store, LinkedFileIsWrittenThroughAndTheLinkStays) {
  std::string target = tmp.write("dotfiles/saver.ini", "[General]\nCustomClipPath=/videos/a.mp4\n");
  ::chmod(target.c_str(), 0644);
  // The link needs its folder to exist, and the store hasn't been opened yet to make it.
  std::filesystem::create_directories(folder());
  // Relative to the link's own folder, config/saverhost, so "../.." leads to the test's folder.
  // The text is compared again after the write, to show that the link wasn't made anew with an
  // absolute path.
  std::filesystem::create_symlink("../../dotfiles/saver.ini", file());
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);

  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->stringForKey(kKey), "/videos/a.mp4");
  store->setObject("/videos/b.mp4", kKey);
  EXPECT_TRUE(store->synchronize());

  ASSERT_TRUE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(std::filesystem::read_symlink(file()), "../../dotfiles/saver.ini");
  EXPECT_NE(read(target).find("CustomClipPath=/videos/b.mp4"), std::string::npos) << read(target);
  // An unlinked file open to others becomes 0600 on a write; the target of a link keeps its 0644.
  EXPECT_EQ(mode(target), 0644u);
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "replaced by a rename, not rewritten in place";
  EXPECT_TRUE(copiesBeside().empty());
  // The new file is made beside the target, so a leftover temporary file would show here and not
  // in the store's folder. The lock file may stay.
  for (auto& e : std::filesystem::directory_iterator(tmp.path() + "/dotfiles"))
    EXPECT_TRUE(e.path().filename() == "saver.ini" || e.path().filename() == "saver.ini.lock") << e.path();
  EXPECT_EQ(open()->stringForKey(kKey), "/videos/b.mp4");
}

// Opening a FIFO to read it would block until something writes to it, so the kind of the target
// has to be known before it is opened.
TEST_F(Store, LinkToWhatIsNotARegularFileIsLeftAlone) {
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // answers the link's target
  } cases[] = {
      {"a FIFO", [](const TempDir& t) {
         std::string p = t.path() + "/fifo";
         ::mkfifo(p.c_str(), 0600);
         return p;
       }},
      {"a folder", [](const TempDir& t) { return t.mkdir("folder"); }},
      {"a device", [](const TempDir&) { return std::string("/dev/null"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir round;
    // A subfolder, so that the link's target lies outside the configuration folder.
    ScopedEnv config("XDG_CONFIG_HOME", round.path() + "/config");
    std::string target = c.make(round);
    round.mkdir("config/saverhost");
    std::string path = round.path() + "/config/saverhost/" + kModule + ".ini";
    std::filesystem::create_symlink(target, path);
    struct stat before {};
    // stat follows the link's target without opening it, so it doesn't block on the FIFO.
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    LogCapture capture;
    EXPECT_FALSE(open());
    // Unlike a store that can't be made, which answers null silently, a refused link is also
    // logged.
    EXPECT_EQ(saverLines(capture), std::vector<std::string>{"saverhost: preferences file " + path +
                                                          " is a link to something that is not a regular file; "
                                                          "left it alone"});
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    // st_mode holds the file type as well as the permissions, so this covers both.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
  }
}

// A rewrite changes the lines of the key it writes and no other: comments, keys given twice,
// other sections, spacing and line ends stay as the user wrote them, so nothing needs to be kept
// aside first.
TEST_F(Store, LinesAUserWroteStayThroughARewrite) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string rewritten;  // after the pick was written twice
  } cases[] = {
      {"a comment", "; picked by hand\n[General]\nCustomClipPath=/videos/a.mp4\n",
       "; picked by hand\n[General]\nCustomClipPath=/videos/newer.mp4\n"},
      {"a hash comment and a comment after the value", "# mine\n[General]\nCustomClipPath=/videos/a.mp4 ; the beach\n",
       "# mine\n[General]\nCustomClipPath=/videos/newer.mp4 ; the beach\n"},
      {"a key given twice", "[General]\nCustomClipPath=/videos/a.mp4\nCustomClipPath=/videos/b.mp4\n",
       "[General]\nCustomClipPath=/videos/a.mp4\nCustomClipPath=/videos/newer.mp4\n"},
      {"a comment in another section", "[General]\nCustomClipPath=/videos/a.mp4\n[Other]\n  ; kept\nx=1\n",
       "[General]\nCustomClipPath=/videos/newer.mp4\n[Other]\n  ; kept\nx=1\n"},
      {"the same key in two sections", "[General]\nCustomClipPath=/a.mp4\n\n[Other]\nCustomClipPath=/b.mp4\n",
       "[General]\nCustomClipPath=/videos/newer.mp4\n\n[Other]\nCustomClipPath=/b.mp4\n"},
      {"blank lines and spaces", "\n[General]\n\n  CustomClipPath = /videos/a.mp4\n\n",
       "\n[General]\n\n  CustomClipPath = /videos/newer.mp4\n\n"},
      {"CR LF line ends", "[General]\r\nIdleMinutes=5\r\n", "[General]\r\nIdleMinutes=5\r\nCustomClipPath=/videos/newer.mp4\r\n"},
      {"a byte order mark", "\xEF\xBB\xBF[General]\nCustomClipPath=/a.mp4\n",
       "\xEF\xBB\xBF[General]\nCustomClipPath=/videos/newer.mp4\n"},
      {"no section of the key's yet", "; only this\n[Other]\nx=1",
       "; only this\n[Other]\nx=1\n\n[General]\nCustomClipPath=/videos/newer.mp4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir round;
    ScopedEnv config("XDG_CONFIG_HOME", round.path());
    std::string path = round.write(std::string("saverhost/") + kModule + ".ini", c.bytes);
    LogCapture capture;
    auto store = open();
    ASSERT_TRUE(store);
    auto copies = writeTwiceAndListCopies(*store, round.path() + "/saverhost", ".ini.");
    EXPECT_EQ(open()->stringForKey(kKey), "/videos/newer.mp4");
    EXPECT_EQ(read(path), c.rewritten);
    EXPECT_TRUE(copies.empty());
    EXPECT_TRUE(saverLines(capture).empty());
  }
}

}  // namespace

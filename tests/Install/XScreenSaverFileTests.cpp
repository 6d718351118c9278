// saverhost --install-xscreensaver on a user's ~/.xscreensaver: the entry added once at the end of the programs list, a backup kept, every other byte kept, a second run changing nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "InstallSupport.hpp"

namespace mw::test {
namespace {

namespace fs = std::filesystem;

const std::string kHost = MW_BUILD_DIR "/saverhost";
// The line the host adds for itself; the build tree's path needs no quoting.
const std::string kEntry = "\t\t\"Mirawall\" " + fs::canonical(kHost).string() + " --root \\n";

std::vector<std::string> backupsIn(const std::string& home) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(home))
    if (entry.path().filename().string().rfind(".xscreensaver.bak-", 0) == 0) found.push_back(entry.path().string());
  return found;
}

class XScreenSaverFile : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = userEnvironment(tmp_.path());
    home_ = tmp_.path() + "/home";
    file_ = home_ + "/.xscreensaver";
  }
  ProgramRun install() { return runProgram(kHost, {"--install-xscreensaver"}, env_); }

  TempDir tmp_;
  QProcessEnvironment env_;
  std::string home_, file_;
};

struct EditCase {
  const char* name;
  std::string before;
  std::string after;  // with the entry line written as @ENTRY@
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

const std::string kXScreenSaverWritten =
    "# XScreenSaver Preferences File\n"
    "# Written by xscreensaver-settings 6.06 for root on Fri Dec 18 10:00:00 2026.\n"
    "\n"
    "mode:\t\tone\n"
    "selected:\t1\n"
    "\n"
    "programs:\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
    "-\t\t\t\tattraction -root\t\t\t    \\n\\\n"
    "\t\t\t\txlyap -root\t\t\t\t    \\n\n"
    "\n"
    "\n"
    "pointerHysteresis:\t10\n";

// The same file after the entry is added: last in the list.
const std::string kXScreenSaverEdited =
    "# XScreenSaver Preferences File\n"
    "# Written by xscreensaver-settings 6.06 for root on Fri Dec 18 10:00:00 2026.\n"
    "\n"
    "mode:\t\tone\n"
    "selected:\t1\n"
    "\n"
    "programs:\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze -root\t\t\t\t    \\n\\\n"
    "  GL: \t\t\t\tsuperquadrics -root\t\t\t    \\n\\\n"
    "-\t\t\t\tattraction -root\t\t\t    \\n\\\n"
    "\t\t\t\txlyap -root\t\t\t\t    \\n\\\n"
    "@ENTRY@\n"
    "\n"
    "\n"
    "pointerHysteresis:\t10\n";

// The text with every line break written as CR LF.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The text with the line before the entry joined to it by backslash LF.
std::string joinedByLf(std::string text) {
  auto at = text.find("\\\r\n@ENTRY@");
  return at == std::string::npos ? text : text.replace(at, 3, "\\\n");
}

std::string withEntry(std::string text) {
  auto at = text.find("@ENTRY@");
  return at == std::string::npos ? text : text.replace(at, 7, kEntry);
}

class XScreenSaverEdit : public XScreenSaverFile, public ::testing::WithParamInterface<EditCase> {};

TEST_P(XScreenSaverEdit, AddsTheEntryOnceAndKeepsTheOldFile) {
  const auto& c = GetParam();
  tmp_.write("home/.xscreensaver", c.before);
  ::chmod(file_.c_str(), 0600);

  auto first = install();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(readText(file_), withEntry(c.after));
  auto backups = backupsIn(home_);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(readText(backups[0]), c.before);
  EXPECT_NE(first.out.find(backups[0]), std::string::npos) << "the user is told where the old file is: " << first.out;
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "the file keeps its permissions";

  auto second = install();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.out.find("nothing changed"), std::string::npos) << second.out;
  EXPECT_EQ(readText(file_), withEntry(c.after));
  EXPECT_EQ(backupsIn(home_).size(), 1u) << "no second backup when nothing changes";
}

INSTANTIATE_TEST_SUITE_P(
    FileShapes, XScreenSaverEdit,
    ::testing::Values(
        // The entry goes last: "selected:" counts entries from the top, so it still names xlyap's neighbour.
        EditCase{"WrittenByXScreenSaver", kXScreenSaverWritten, kXScreenSaverEdited},
        // Line breaks of CR LF are line breaks: the entry still goes last, and ends as the file's lines
        // do; the line it is joined to ends in backslash LF, the only join XScreenSaver makes.
        EditCase{"WrittenByXScreenSaverWithCrLf", crlf(kXScreenSaverWritten), joinedByLf(crlf(kXScreenSaverEdited))},
        EditCase{"OneLineListWithCrLf", "mode: one\r\nprograms: \"Other\" /usr/bin/other -root \\n\r\ntimeout: 0:10:00\r\n",
                 "mode: one\r\nprograms: \"Other\" /usr/bin/other -root \\n\\\n@ENTRY@\r\ntimeout: 0:10:00\r\n"},
        EditCase{"NoListWithCrLf", "mode: random\r\ntimeout: 0:10:00\r\n",
                 "mode: random\r\ntimeout: 0:10:00\r\nprograms:\t\\\n@ENTRY@\r\n"},
        EditCase{"OneLineList", "mode: one\nprograms: \"Other\" /usr/bin/other -root \\n\ntimeout: 0:10:00\n",
                 "mode: one\nprograms: \"Other\" /usr/bin/other -root \\n\\\n@ENTRY@\ntimeout: 0:10:00\n"},
        EditCase{"LastEntryWithoutBreak", "programs: qix -root", "programs: qix -root \\n\\\n@ENTRY@\n"},
        EditCase{"EmptyList", "programs:\ntimeout: 0:10:00\n", "programs:\\\n@ENTRY@\ntimeout: 0:10:00\n"},
        EditCase{"ListRunsToTheEnd", "programs: \\\n  qix -root \\n\\\n", "programs: \\\n  qix -root \\n\\\n@ENTRY@\n"},
        EditCase{"NoListAndNoFinalLineBreak", "mode: random\ntimeout: 0:10:00",
                 "mode: random\ntimeout: 0:10:00\nprograms:\t\\\n@ENTRY@\n"},
        // A commented-out list is not the list.
        EditCase{"CommentedList", "! programs: qix -root \\n\nprograms: maze -root \\n\n",
                 "! programs: qix -root \\n\nprograms: maze -root \\n\\\n@ENTRY@\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XScreenSaverFile, AnEntryForThisHostAlreadyThereIsLeftAlone) {
  std::string host = fs::canonical(kHost).string();
  for (const std::string& listed :
       {"programs: \"Mirawall\" " + host + " \\n\n", "programs: \\\n  maze -root \\n\\\n-  GL: \"Mine\" " + host + " --root \\n\n",
        "programs: \\\n  '" + host + "' \\n\n"}) {
    tmp_.write("home/.xscreensaver", listed);
    auto run = install();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("already lists"), std::string::npos) << listed << run.out;
    EXPECT_EQ(readText(file_), listed);
    EXPECT_TRUE(backupsIn(home_).empty()) << listed;
  }
}

TEST_F(XScreenSaverFile, AnotherProgramWhoseCommandMentionsTheHostDoesNotCount) {
  std::string host = fs::canonical(kHost).string();
  std::string before = "programs: /usr/bin/wrapper " + host + " \\n\n";
  tmp_.write("home/.xscreensaver", before);
  auto run = install();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readText(file_), "programs: /usr/bin/wrapper " + host + " \\n\\\n" + kEntry + "\n");
}

TEST_F(XScreenSaverFile, WithoutAFileOneIsMadeThatListsOnlyTheSaver) {
  auto run = install();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("created " + file_), std::string::npos) << run.out;
  std::string text = readText(file_);
  EXPECT_NE(text.find("programs:\t\\\n" + kEntry + "\n"), std::string::npos) << text;
  EXPECT_TRUE(backupsIn(home_).empty());
  EXPECT_EQ(install().status, 0);
  EXPECT_EQ(readText(file_), text);
}

TEST_F(XScreenSaverFile, ALinkStaysALinkAndTheFileItNamesIsEdited) {
  std::string target = tmp_.write("dotfiles/xscreensaver", "programs: maze -root \\n\n");
  fs::create_symlink(target, file_);
  auto run = install();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(readText(target), "programs: maze -root \\n\\\n" + kEntry + "\n");
  auto backups = backupsIn(home_);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(readText(backups[0]), "programs: maze -root \\n\n");
}

TEST_F(XScreenSaverFile, AFileThatCannotBeReadIsLeftAsItIs) {
  if (::geteuid() == 0) {
    // Root reads any file; a folder in the file's place is what cannot be read as one.
    fs::create_directory(file_);
  } else {
    tmp_.write("home/.xscreensaver", "programs: maze -root \\n\n");
    ::chmod(file_.c_str(), 0);
  }
  auto run = install();
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.err.rfind("saverhost: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("nothing changed"), std::string::npos) << run.err;
  EXPECT_TRUE(backupsIn(home_).empty());
}

TEST_F(XScreenSaverFile, WithoutHomeItSaysSoAndTouchesNothing) {
  env_.remove("HOME");
  auto run = install();
  EXPECT_EQ(run.status, 78);  // EX_CONFIG
  EXPECT_NE(run.err.find("HOME"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace mw::test

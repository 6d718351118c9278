// XScreenSaver's resource file edited in this process: the entry each shape of file gets, which
// lists already hold the host, and what install does with links, backups and files it cannot read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sysexits.h>

#include <filesystem>

#include "InstallSupport.hpp"
#include "XScreenSaverInstaller.hpp"

namespace mw::test {
namespace {

namespace fs = std::filesystem;
using host::XScreenSaverInstaller;
using Outcome = host::XScreenSaverEdit::Outcome;

// Any absolute path that needs no quoting, and a label that is not the real saver's: the label is
// whatever the bundle says.
const std::string kHost = "/opt/saver/bin/saverhost";
const std::string kLabel = "Some Saver";
// The last two characters are a backslash and the letter n, which is how the list ends an entry,
// not a line break. Comparisons add the real line break themselves.
const std::string kEntry = "\t\t\"Some Saver\" /opt/saver/bin/saverhost --root \\n";

// Gives each test a scratch home folder of its own. The members are initialised in the order they
// are declared, and each uses the one before, so tmp_ must stay first and file_ last. The resource
// file itself does not exist until a test writes it.
class XScreenSaverFileInProcess : public ::testing::Test {
 protected:
  host::XScreenSaverEdit install() { return XScreenSaverInstaller::install(file_, kHost, kLabel); }
  TempDir tmp_;
  std::string home_ = tmp_.mkdir("home");
  std::string file_ = home_ + "/.xscreensaver";
};

// One shape of file: before is written as it stands, and after is compared once withEntry has put
// kEntry in place of the marker.
struct EditCase {
  const char* name;
  std::string before;
  std::string after;  // with the entry line written as @ENTRY@
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// Entries end in backslash n, and a further backslash at the end of the line carries the list on
// to the next. The xlyap line has no such backslash, which ends the list, so adding an entry means
// changing that line as well. The tabs and padding are there to show that the rest of the file is
// kept byte for byte.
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
  // Expects text with bare LF only: a CR already there would be kept and doubled.
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The text with the line before the entry joined to it by backslash LF.
std::string joinedByLf(std::string text) {
  // Replaces three characters, backslash CR LF, with two, backslash LF. The other lines of the
  // list keep their CR, since only the line that the edit joins to the entry is rewritten.
  auto at = text.find("\\\r\n@ENTRY@");
  return at == std::string::npos ? text : text.replace(at, 3, "\\\n");
}

std::string withEntry(std::string text) {
  // The marker is seven characters long and only its first occurrence is replaced. Text without it
  // comes back unchanged.
  auto at = text.find("@ENTRY@");
  return at == std::string::npos ? text : text.replace(at, 7, kEntry);
}

// Takes the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class XScreenSaverEditInProcess : public XScreenSaverFileInProcess, public ::testing::WithParamInterface<EditCase> {};

// Installs twice on the same file. The first run must edit it and leave one backup with the old
// bytes; the second must recognise the entry the first one wrote and touch nothing.
TEST_P(XScreenSaverEditInProcess, AddsTheEntryOnceAndKeepsTheOldFile) {
  const auto& c = GetParam();
  tmp_.write("home/.xscreensaver", c.before);
  ::chmod(file_.c_str(), 0600);

  auto first = install();
  ASSERT_EQ(first.outcome, Outcome::Added) << first.message;
  EXPECT_EQ(readText(file_), withEntry(c.after));
  auto backups = backupsIn(home_);
  // Has to stop the test on failure, because the lines below read backups[0].
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(readText(backups[0]), c.before);
  EXPECT_NE(first.message.find(backups[0]), std::string::npos) << "the user is told where the old file is: " << first.message;
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The mask covers the set-id and sticky bits too. Mode 0600 was set before the edit, so a
  // replacement file made with a usual default such as 0644 would fail here.
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "the file keeps its permissions";

  auto second = install();
  EXPECT_EQ(second.outcome, Outcome::AlreadyThere) << second.message;
  EXPECT_NE(second.message.find("nothing changed"), std::string::npos) << second.message;
  EXPECT_EQ(readText(file_), withEntry(c.after));
  EXPECT_EQ(backupsIn(home_).size(), 1u) << "no second backup when nothing changes";
}

// The rows differ in how the list ends, which decides what is put before the entry. "programs: qix
// -root" lacks both the entry's end and the join, so it gains a space, backslash n, backslash and
// line break. ListRunsToTheEnd already ends in a join, so the entry simply follows. EmptyList
// needs only the join, and a file with no list gets a new programs: line at its end.
INSTANTIATE_TEST_SUITE_P(
    FileShapes, XScreenSaverEditInProcess,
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

// Here entry is the bare command with its label, without the leading tabs and the closing
// backslash n that kEntry carries.
struct EntryCase {
  const char* name;
  std::string hostPath, label, entry;
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class XScreenSaverEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(XScreenSaverEntry, NamesTheHostAsTheListCanHoldIt) {
  EXPECT_EQ(XScreenSaverInstaller::entryFor(GetParam().hostPath, GetParam().label), GetParam().entry);
}

INSTANTIATE_TEST_SUITE_P(
    Table, XScreenSaverEntry,
    ::testing::Values(
        // The packaged host is named as XScreenSaver's own hacks are: its description gives the label.
        EntryCase{"PackagedHost", "/usr/bin/saverhost", "Mirawall", "\"Mirawall\" saverhost --root"},
        EntryCase{"HostElsewhere", "/opt/saver/bin/saverhost", "Mirawall", "\"Mirawall\" /opt/saver/bin/saverhost --root"},
        EntryCase{"PathWithASpace", "/opt/my saver/saverhost", "Mirawall", "\"Mirawall\" '/opt/my saver/saverhost' --root"},
        EntryCase{"LabelWithQuotesAndControls", "/opt/s/saverhost", "A \"quoted\"\\ name\t", "\"A quoted name\" /opt/s/saverhost --root"}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is a whole resource file, and listed says whether its programs list already runs the
// host at hostPath.
struct ListsCase {
  const char* name;
  std::string text, hostPath;
  bool listed;
};
void PrintTo(const ListsCase& c, std::ostream* os) { *os << c.name; }

class XScreenSaverLists : public ::testing::TestWithParam<ListsCase> {};

TEST_P(XScreenSaverLists, FindsTheHostByItsProgramWhateverItsLabel) {
  EXPECT_EQ(XScreenSaverInstaller::listsProgram(GetParam().text, GetParam().hostPath), GetParam().listed);
}

// What counts is the program an entry starts, after any leading dash, visual name and label are
// passed over. The bare name saverhost stands for /usr/bin/saverhost but not for /opt/s/saverhost,
// and a host path that is merely an argument to another program does not count.
INSTANTIATE_TEST_SUITE_P(
    Table, XScreenSaverLists,
    ::testing::Values(
        ListsCase{"LabelledEntry", "programs: \"Mirawall\" /opt/s/saverhost \\n\n", "/opt/s/saverhost", true},
        ListsCase{"AnotherLabel", "programs: \"Old Name\" /opt/s/saverhost --root \\n\n", "/opt/s/saverhost", true},
        ListsCase{"DisabledWithVisualAndLabel", "programs: \\\n  maze -root \\n\\\n-  GL: \"Mine\" /opt/s/saverhost --root \\n\n",
                  "/opt/s/saverhost", true},
        ListsCase{"QuotedCommand", "programs: \\\n  '/opt/s/saverhost' \\n\n", "/opt/s/saverhost", true},
        ListsCase{"PackagedHostByName", "programs: saverhost --root \\n\n", "/usr/bin/saverhost", true},
        ListsCase{"PackagedHostByPath", "programs: /usr/bin/saverhost --root \\n\n", "/usr/bin/saverhost", true},
        ListsCase{"NameAloneIsNotAnotherHost", "programs: saverhost --root \\n\n", "/opt/s/saverhost", false},
        ListsCase{"AWrapperMentioningTheHost", "programs: /usr/bin/wrapper /opt/s/saverhost \\n\n", "/opt/s/saverhost", false},
        ListsCase{"CommentedOut", "! programs: /opt/s/saverhost \\n\nprograms: maze -root \\n\n", "/opt/s/saverhost", false},
        ListsCase{"NoList", "mode: random\n", "/opt/s/saverhost", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The entries differ from the one install would write, by label, by a missing --root, by being
// disabled or by quoting. A second entry would list the same saver twice, and a disabled one is
// the user's choice to keep.
TEST_F(XScreenSaverFileInProcess, AnEntryForThisHostAlreadyThereIsLeftAlone) {
  for (const std::string& listed :
       {"programs: \"Mirawall\" " + kHost + " \\n\n", "programs: \\\n  maze -root \\n\\\n-  GL: \"Mine\" " + kHost + " --root \\n\n",
        "programs: \\\n  '" + kHost + "' \\n\n"}) {
    tmp_.write("home/.xscreensaver", listed);
    auto edit = install();
    EXPECT_EQ(edit.outcome, Outcome::AlreadyThere) << edit.message;
    EXPECT_NE(edit.message.find("already lists"), std::string::npos) << listed << edit.message;
    EXPECT_EQ(readText(file_), listed);
    EXPECT_TRUE(backupsIn(home_).empty()) << listed;
  }
}

// The wrapper's line holds the host's full path, so a plain text search would wrongly report it as
// listed. The entry must be added after it.
TEST_F(XScreenSaverFileInProcess, AnotherProgramWhoseCommandMentionsTheHostDoesNotCount) {
  std::string before = "programs: /usr/bin/wrapper " + kHost + " \\n\n";
  tmp_.write("home/.xscreensaver", before);
  auto edit = install();
  EXPECT_EQ(edit.outcome, Outcome::Added) << edit.message;
  EXPECT_EQ(readText(file_), "programs: /usr/bin/wrapper " + kHost + " \\n\\\n" + kEntry + "\n");
}

// Covers the one case where install writes a whole file: the outcome is Created rather than Added,
// and there is no old file to back up. The second install must find the entry in the file the
// first one made.
TEST_F(XScreenSaverFileInProcess, WithoutAFileOneIsMadeThatListsOnlyTheSaver) {
  auto edit = install();
  ASSERT_EQ(edit.outcome, Outcome::Created) << edit.message;
  EXPECT_EQ(edit.message, "created " + file_ + " that shows only Some Saver (mode: one)");
  std::string text = readText(file_);
  EXPECT_NE(text.find("programs:\t\\\n" + kEntry + "\n"), std::string::npos) << text;
  // XScreenSaver's default mode, random, would run its own hacks beside the one entry.
  EXPECT_NE(text.find("\nmode:\t\tone\nselected:\t0\n"), std::string::npos) << text;
  EXPECT_TRUE(backupsIn(home_).empty());
  EXPECT_EQ(install().outcome, Outcome::AlreadyThere);
  EXPECT_EQ(readText(file_), text);
}

// Replacing the file at the link's own path would turn the link into a plain file and leave the
// user's real one unedited.
TEST_F(XScreenSaverFileInProcess, ALinkStaysALinkAndTheFileItNamesIsEdited) {
  std::string target = tmp_.write("dotfiles/xscreensaver", "programs: maze -root \\n\n");
  fs::create_symlink(target, file_);
  auto edit = install();
  ASSERT_EQ(edit.outcome, Outcome::Added) << edit.message;
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(readText(target), "programs: maze -root \\n\\\n" + kEntry + "\n");
  // The backup is looked for in the home folder, beside the link, and not in the folder of the
  // file it points to.
  auto backups = backupsIn(home_);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(readText(backups[0]), "programs: maze -root \\n\n");
}

// Without the old text there is nothing to add to or back up, so install must fail rather than
// take the file for a missing one and create a new one over it.
TEST_F(XScreenSaverFileInProcess, AFileThatCannotBeReadIsLeftAsItIs) {
  if (::geteuid() == 0) {
    // Root reads any file; a folder in the file's place is what cannot be read as one.
    fs::create_directory(file_);
  } else {
    tmp_.write("home/.xscreensaver", "programs: maze -root \\n\n");
    ::chmod(file_.c_str(), 0);
  }
  auto edit = install();
  EXPECT_EQ(edit.outcome, Outcome::Failed);
  EXPECT_NE(edit.message.find("nothing changed"), std::string::npos) << edit.message;
  EXPECT_TRUE(backupsIn(home_).empty());
}

// The three paths are a relative one, one with an apostrophe, which would end the single quotes
// used around awkward paths, and one with a backslash, which is the escape character of the
// resource file.
TEST_F(XScreenSaverFileInProcess, AHostPathTheListCannotNameChangesNothing) {
  tmp_.write("home/.xscreensaver", "programs: maze -root \\n\n");
  for (const char* host : {"bin/saverhost", "/opt/it's/saverhost", "/opt/back\\slash/saverhost"}) {
    // Calls the installer directly because the fixture's install() is tied to kHost.
    auto edit = XScreenSaverInstaller::install(file_, host, kLabel);
    EXPECT_EQ(edit.outcome, Outcome::Failed) << host;
    EXPECT_EQ(edit.status, EX_SOFTWARE) << host;
    // Checked after each path, so a failure names the host that caused the change.
    EXPECT_EQ(readText(file_), "programs: maze -root \\n\n") << host;
  }
  EXPECT_TRUE(backupsIn(home_).empty());
}

}  // namespace
}  // namespace mw::test

// The sheet's actions with a real store, real clips and the real file dialog.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Foundation/FileDescriptorIO.hpp"
#include "SaverLogLines.hpp"
#include "SheetTestSupport.hpp"
#include "Testing/PlatformTesting.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace mw::test {
namespace {

// Without a built sheet there is no label, and the answer is the empty string, so a check against
// an expected summary also fails when the sheet is missing.
QString summaryText(MirawallSaverView& view) {
  auto label = Access::pickedPathLabel(view);
  return label ? qobject_cast<QLabel*>(label->nativeWidget())->text() : QString();
}

// The result of the read is dropped, so a caller has to check the text itself. The full-disk test
// does so by finding the kept path in it before using it as the baseline.
std::string readText(const std::string& path) {
  std::string bytes;
  readWholeFile(path, bytes);
  return bytes;
}

// A player without an item gives the empty string, which matches none of the paths the tests
// compare with.
std::string currentItemPath(MirawallSaverView& view) {
  auto item = Access::player(view)->currentItem();
  return item ? item->url().path() : std::string();
}

// Types the name into the dialog's file name field and presses Return there, as a user would.
void typeAndReturn(QFileDialog* dialog, const QString& folder, const QString& name) {
  // The folder is set first because the typed name is relative and is looked up in the folder the
  // dialog shows.
  dialog->setDirectory(folder);
  // This is the object name inside Qt's own dialog. A native dialog has no such child, so the
  // helper depends on DontUseNativeDialog, which the first test checks.
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  // A failed assertion leaves just this helper, and the calling lambda carries on with the dialog
  // still open.
  ASSERT_TRUE(edit);
  edit->setFocus();
  edit->setText(name);
  // The key goes to the window and Qt hands it to the widget with focus, so the field must have
  // been focused before.
  QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
}

class ClipPickingTest : public SaverSheetTest {};

// The driver has to exist before chooseClip, which returns once the dialog is closed. The callback
// therefore copies the dialog's settings out while it is open, then rejects it, and the checks
// follow afterwards.
TEST_F(ClipPickingTest, OpenPanelOffersOneVideoFileToChoose) {
  auto view = makeView();
  view->configureSheet();
  QString filter, acceptLabel, title;
  // It starts with a value other than the expected ExistingFile, so the check below cannot pass on
  // the initial value.
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  bool nonNative = false;
  OpenPanelDriver driver([&](QFileDialog* d) {
    filter = d->nameFilters().join("|");
    acceptLabel = d->labelText(QFileDialog::Accept);
    title = d->windowTitle();
    mode = d->fileMode();
    nonNative = d->testOption(QFileDialog::DontUseNativeDialog);
    d->reject();
  });
  view->chooseClip();
  ASSERT_TRUE(driver.ran());
  EXPECT_TRUE(nonNative);
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_EQ(acceptLabel, "Choose");
  EXPECT_EQ(title, "Pick a video for the Mirawall screen saver.");
  EXPECT_TRUE(filter.startsWith("Video files (")) << filter.toStdString();
  EXPECT_FALSE(filter.contains('|')) << "one name filter";
  // Splitting at spaces and brackets compares whole patterns: "Video files (*.mp4 *.mov)" gives
  // "*.mp4" and "*.mov" as entries of their own. A plain substring search would also accept a
  // longer pattern that merely begins with "*.mp4".
  for (const char* pattern : {"*.mp4", "*.mov", "*.m4v", "*.MOV", "*.mkv", "*.webm"})
    EXPECT_TRUE(filter.split(QRegularExpression("[ ()]")).contains(pattern)) << pattern;
  // A MIME wildcard is not a file name pattern and would match no clip by its name.
  EXPECT_FALSE(filter.contains("video/*"));
  EXPECT_FALSE(filter.contains("*.txt"));
}

// Each case makes a clip, picks it through the dialog and then follows it through the store, the
// summary, the player and the log. One view serves all cases, so each pick has to replace the one
// before.
TEST_F(ClipPickingTest, PickStoresThePlainPathAndPlaysItAtOnce) {
  struct Case {
    const char* name;
    std::string file;
    bool typed;
  } cases[] = {
      {"plain name, selected", "beach.mp4", false},
      {"spaces, typed", "my holiday clip.mov", true},
      {"non-ASCII letters, typed", "\xC3\x89t\xC3\xA9 \xC3\xA0 la plage \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC.m4v",
       true},
      {"percent and hash, selected", "100% #1.mp4", false},
  };
  auto view = makeView();
  view->configureSheet();
  // Holding the shared pointer keeps the old item alive. Its address cannot be reused, so a
  // different pointer later proves that a new item was made.
  std::shared_ptr<AVPlayerItem> previousItem = Access::player(*view)->currentItem();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp.path() + "/videos/" + c.file;
    ASSERT_TRUE(makeClip(path));
    // Set by hand so that the check after the pick shows that choosing a clip clears it.
    Access::didFallBackToSample(*view) = true;

    OpenPanelDriver driver([&](QFileDialog* d) {
      // Both routes must end in the same stored path: typing goes through the name field and its
      // Return key, while acceptFile is given the full path.
      if (c.typed) {
        typeAndReturn(d, QString::fromStdString(tmp.path() + "/videos"), QString::fromStdString(c.file));
      } else {
        acceptFile(d, path);
      }
    });
    LogCapture log;
    view->chooseClip();
    ASSERT_TRUE(driver.ran());
    EXPECT_FALSE(driver.timedOut());
    // The store holds a file path and not a URL: "100% #1.mp4" must come back unchanged, not as
    // "100%25%20%231.mp4". The summary below shows the file name without its folder.
    EXPECT_EQ(storedPick(), path);
    EXPECT_EQ(summaryText(*view).toStdString(), "Now playing: " + c.file);
    EXPECT_EQ(currentItemPath(*view), path);
    EXPECT_NE(Access::player(*view)->currentItem(), previousItem);
    EXPECT_EQ(Access::player(*view)->rate(), 1.0);
    EXPECT_FALSE(Access::didFallBackToSample(*view));
    // The capture began just before this pick, and the whole list is compared, so a second
    // "playing" line would fail as well.
    EXPECT_EQ(log.linesStartingWith(kPrefix + "playing"),
              std::vector<std::string>{kPicked + path});
    previousItem = Access::player(*view)->currentItem();
  }

  // The same file again is stored again and playback is rebuilt anyway.
  std::string again = tmp.path() + "/videos/beach.mp4";
  // The first case made this file. Storing it directly means the choice below writes a value the
  // store already holds.
  storePick(again);
  auto before = Access::player(*view)->currentItem();
  OpenPanelDriver driver([&](QFileDialog* d) {
    acceptFile(d, again);
  });
  view->chooseClip();
  EXPECT_EQ(storedPick(), again);
  EXPECT_EQ(currentItemPath(*view), again);
  EXPECT_NE(Access::player(*view)->currentItem(), before);
}

TEST_F(ClipPickingTest, CancellingChangesNothing) {
  std::string picked = tmp.path() + "/videos/kept.mp4";
  ASSERT_TRUE(makeClip(picked));
  // The pick is stored before the view exists, so the sheet and the player start out with it.
  storePick(picked);
  auto view = makeView();
  view->configureSheet();
  auto item = Access::player(*view)->currentItem();
  ASSERT_TRUE(item);
  QString summary = summaryText(*view);

  for (bool escape : {false, true}) {
    OpenPanelDriver driver([&](QFileDialog* d) {
      // A file is highlighted before leaving, to show that a selection alone is no answer. It is
      // the stored clip itself, so the unchanged item and the absent log line are what tell a
      // cancel from a repeated pick.
      d->selectFile(QString::fromStdString(picked));
      if (escape)
        QTest::keyClick(d->windowHandle(), Qt::Key_Escape);
      else
        d->reject();
    });
    LogCapture log;
    view->chooseClip();
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(storedPick(), picked);
    EXPECT_EQ(summaryText(*view), summary);
    EXPECT_EQ(Access::player(*view)->currentItem(), item) << "playback was rebuilt";
    EXPECT_TRUE(log.linesStartingWith(kPrefix + "playing").empty());
  }
}

// What is not one existing video file is refused in the panel, which stays open; nothing is
// stored even when the panel is then left.
TEST_F(ClipPickingTest, PanelRefusesWhatIsNotAVideoFile) {
  std::string notes = tmp.write("videos/notes.txt", "not a video\n");
  tmp.mkdir("videos/folder.mp4");
  struct Case {
    const char* name;
    QString typed;
    const char* message;
  } cases[] = {
      {"text file", "notes.txt", "not a video"},
      {"missing file", "missing.mp4", "no such file"},
  };
  auto view = makeView();
  view->configureSheet();
  auto item = Access::player(*view)->currentItem();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool stayedOpen = false;
    QString shownMessage;
    OpenPanelDriver driver([&](QFileDialog* d) {
      typeAndReturn(d, QString::fromStdString(tmp.path() + "/videos"), c.typed);
      QMessageBox* box = nullptr;
      // The box may appear some time after Return, hence the polling. The outcome of the wait is
      // not checked here: without a box shownMessage stays empty and the message check after the
      // dialog fails.
      waitUntil([&] {
        box = d->findChild<QMessageBox*>("openPanelProblem");
        return box && box->isVisible();
      });
      // Taken while the problem box is still up and before the reject below, which would close the
      // dialog in either case.
      stayedOpen = d->isVisible() && PlatformTesting::runningOpenPanelDialog() == d;
      if (box) {
        shownMessage = box->text();
        // The box is a child of the dialog, so it is dismissed first and the dialog left
        // afterwards.
        box->accept();
      }
      d->reject();
    });
    view->chooseClip();
    ASSERT_TRUE(driver.ran());
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(shownMessage.contains(c.message)) << shownMessage.toStdString();
    EXPECT_FALSE(storedPick());
    EXPECT_EQ(Access::player(*view)->currentItem(), item);
  }

  // A folder, even one named like a video, is opened rather than answered.
  OpenPanelDriver driver([&](QFileDialog* d) {
    typeAndReturn(d, QString::fromStdString(tmp.path() + "/videos"), "folder.mp4");
    // Entering the folder shows in the dialog's directory, which then ends in "folder.mp4". The
    // dialog must still be open at that point, as no file was chosen.
    EXPECT_TRUE(waitUntil([&] { return d->directory().absolutePath().endsWith("folder.mp4"); }));
    EXPECT_TRUE(d->isVisible());
    d->reject();
  });
  view->chooseClip();
  EXPECT_FALSE(storedPick());
}

TEST_F(ClipPickingTest, UseMyWallpaperForgetsThePickAndPlaysTheWallpaperOrTheSample) {
  struct Case {
    const char* name;
    bool published;
    bool picked;
  } cases[] = {
      {"published clip", true, true},
      {"bundled sample", false, true},
      {"nothing picked", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string current = sharedFolder + "/current.mp4";
    // The shared folder outlives a round. Without this the clip published by the first case would
    // still be there in the second, which expects the bundled sample.
    std::filesystem::remove(current);
    if (c.published) {
      ASSERT_TRUE(makeClip(current));
    }
    std::string picked = tmp.path() + "/videos/picked.mp4";
    ASSERT_TRUE(makeClip(picked));
    auto defaults = Access::moduleDefaults();
    if (c.picked) {
      storePick(picked);
    } else {
      // Removed explicitly, so this case does not rely on an earlier one having cleared the pick.
      defaults->removeObjectForKey(MirawallSaverView::kCustomClipPathKey);
      defaults->synchronize();
    }

    auto view = makeView();
    auto window = view->configureSheet();
    // The click below is delivered through the window, which has to be shown and active for it.
    // That way the button's connection is tested too, not just clearClip.
    ASSERT_TRUE(showAndActivate(window->nativeWidget()));
    Access::didFallBackToSample(*view) = true;
    LogCapture log;
    clickThroughWindow(SheetViews::of(window).useWallpaper->nativeWidget());

    EXPECT_FALSE(storedPick());
    EXPECT_EQ(summaryText(*view), "Now playing: your current Mirawall wallpaper.");
    EXPECT_FALSE(Access::didFallBackToSample(*view));
    EXPECT_EQ(Access::player(*view)->rate(), 1.0);
    // The prefix alone is used here, so the comparison covers all of the saver's lines and allows
    // exactly one.
    auto lines = log.linesStartingWith(kPrefix);
    if (c.published) {
      EXPECT_EQ(currentItemPath(*view), current);
      EXPECT_EQ(lines, std::vector<std::string>{kPublished + current});
    } else {
      EXPECT_EQ(currentItemPath(*view), bundle + "/Contents/Resources/sample.mp4");
      EXPECT_EQ(lines, std::vector<std::string>{kSample});
    }
    // The sheet stays open: the choice changed under it.
    EXPECT_EQ(Access::configWindow(*view), window);
  }
}

// A store that cannot be opened: nothing is stored, but the summary still shows the wallpaper
// and playback is still rebuilt.
TEST_F(ClipPickingTest, StoreThatCannotBeOpenedStillRefreshesAndRebuilds) {
  std::string picked = tmp.path() + "/videos/picked.mp4";
  ASSERT_TRUE(makeClip(picked));
  std::string current = sharedFolder + "/current.mp4";
  ASSERT_TRUE(makeClip(current));
  std::string regularFile = tmp.write("config-file", "x");
  // Mode 0500 lets the owner list and enter the folder but create nothing in it. The mode is put
  // back at the end of the test.
  std::string readOnly = tmp.mkdir("config-ro");
  ::chmod(readOnly.c_str(), 0500);
  std::string blocked = tmp.mkdir("config-blocked");
  // The store keeps its file in a "saverhost" folder below the config home, so a regular file of
  // that name blocks the folder.
  tmp.write("config-blocked/saverhost", "a file where the folder should be");
  struct Case {
    const char* name;
    std::string config;
  } cases[] = {
      {"config home is a regular file", regularFile},
      {"store folder is a regular file", blocked},
      {"config home is read-only", readOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The superuser writes into read-only folders anyway.
    if (c.config == readOnly && ::geteuid() == 0) continue;
    // The sheet is built while the store works, so that its summary names the pick ...
    pointConfigAt(tmp.path() + "/config");
    storePick(picked);
    auto view = makeView();
    view->configureSheet();
    ASSERT_EQ(summaryText(*view), "Now playing: picked.mp4");
    // ... and then the store can no longer be opened.
    pointConfigAt(c.config);
    // Confirms that the blocked config home really yields no store; otherwise the checks below
    // would be testing the ordinary path.
    ASSERT_FALSE(Access::moduleDefaults());
    auto before = Access::player(*view)->currentItem();

    OpenPanelDriver driver([&](QFileDialog* d) {
      acceptFile(d, picked);
    });
    LogCapture log;
    view->chooseClip();
    ASSERT_TRUE(driver.ran());
    // This holds although picked.mp4 was just accepted: with no store there is no pick to read
    // back, and the published current.mp4 is played instead.
    EXPECT_EQ(summaryText(*view), "Now playing: your current Mirawall wallpaper.");
    EXPECT_NE(Access::player(*view)->currentItem(), before);
    EXPECT_EQ(currentItemPath(*view), current);
    EXPECT_EQ(Access::player(*view)->rate(), 1.0);

    // The label already holds the expected text from the choice above. Overwriting it makes the
    // next check prove that clearClip sets it again.
    Access::pickedPathLabel(*view)->setStringValue("stale");
    before = Access::player(*view)->currentItem();
    view->clearClip();
    EXPECT_EQ(summaryText(*view), "Now playing: your current Mirawall wallpaper.");
    EXPECT_NE(Access::player(*view)->currentItem(), before);
    // The capture spans both actions, so two equal lines are expected: one from chooseClip and one
    // from clearClip.
    EXPECT_EQ(log.linesStartingWith(kPrefix + "playing"),
              std::vector<std::string>(2, kPublished + current));

    // A later request builds a sheet the same way.
    view->closeConfigureSheet();
    auto window = view->configureSheet();
    EXPECT_TRUE(SheetViews::of(window).complete());
    EXPECT_EQ(summaryText(*view), "Now playing: your current Mirawall wallpaper.");
  }
  ::chmod(readOnly.c_str(), 0700);
}

// A full disk: the store opens and reads, but no write lands. The sheet must not read as if the
// change was kept, since the next start would show otherwise; one line says why.
TEST_F(ClipPickingTest, AChangeThatCannotBeSavedSaysSoOnTheSheet) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  std::string small = tmp.mkdir("small-config");
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  // Declared right after the mount, so every way out of the test, a failed assertion included,
  // unmounts it before the fixture's temporary folder goes. MNT_DETACH works even while something
  // in it is still open.
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{small};
  std::string kept = tmp.path() + "/videos/A.mp4", chosen = tmp.path() + "/videos/B6.mp4";
  ASSERT_TRUE(makeClip(kept));
  ASSERT_TRUE(makeClip(chosen));
  pointConfigAt(small);
  // The pick is written while there is still room, which gives the store a real file whose content
  // must survive the failed writes.
  storePick(kept);
  const std::string file = small + "/saverhost/" + MirawallSaverView::kSaverBundleIdentifier + ".ini";
  const std::string before = readText(file);
  ASSERT_NE(before.find(kept), std::string::npos) << before;

  std::string filler = small + "/filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  std::string block(4096, 'x');
  // Writes go on until one fails. With 4 KiB pages, 64k is 16 blocks, and the store's own file
  // already takes some of them, so the loop ends after fewer than 16.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // errno is checked before close, which could change it, and shows that the loop ended for lack
  // of space and not for another reason.
  ASSERT_EQ(errno, ENOSPC);
  ::close(fd);

  // The view is made after the disk is full: reading the store still works, so the sheet starts
  // from A.mp4.
  auto view = makeView();
  view->configureSheet();
  ASSERT_EQ(summaryText(*view), "Now playing: A.mp4");
  const std::string failed = "saverhost: preferences file " + file +
                             " could not be saved (No space left on device); it holds what it held before";
  struct Case {
    const char* name;
    // The actions capture the view and the paths by reference and run in the loop below, while
    // those are still alive. The driver in the first one lives until its chooseClip has returned.
    std::function<void()> act;
    std::string summary;
  } cases[] = {
      {"Choose Video\u2026",
       [&] {
         OpenPanelDriver driver([&](QFileDialog* d) { acceptFile(d, chosen); });
         view->chooseClip();
         EXPECT_TRUE(driver.ran());
       },
       "Your choice of B6.mp4 could not be saved: the settings could not be written."},
      {"Use My Wallpaper", [&] { view->clearClip(); },
       "Going back to your wallpaper could not be saved: the settings could not be written."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    c.act();
    EXPECT_EQ(summaryText(*view).toStdString(), c.summary);
    // The file must be unchanged to the byte, neither emptied nor half written. The second case
    // therefore starts from the same stored pick as the first.
    EXPECT_EQ(readText(file), before);
    EXPECT_EQ(log.linesStartingWith("saverhost: preferences file"), std::vector<std::string>{failed});
  }

  // Room again: the next choice is kept, and the sheet says so as ever.
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  OpenPanelDriver driver([&](QFileDialog* d) { acceptFile(d, chosen); });
  LogCapture log;
  view->chooseClip();
  EXPECT_EQ(summaryText(*view), "Now playing: B6.mp4");
  // The file itself is read, since the pick has to have reached the disk and not just the store's
  // memory.
  EXPECT_NE(readText(file).find(chosen), std::string::npos) << readText(file);
  EXPECT_TRUE(log.linesStartingWith("saverhost: preferences file").empty());
  view.reset();
}

// Without a sheet there is no label to refresh, yet both actions must still change the store, and
// choosing must still change the player. Neither may build a sheet on the way, as the last check
// shows.
TEST_F(ClipPickingTest, ActionsWorkBeforeAnySheetWasBuilt) {
  auto view = makeView();
  ASSERT_FALSE(Access::pickedPathLabel(*view));
  std::string picked = tmp.path() + "/videos/early.mp4";
  ASSERT_TRUE(makeClip(picked));
  OpenPanelDriver driver([&](QFileDialog* d) {
    acceptFile(d, picked);
  });
  view->chooseClip();
  EXPECT_EQ(storedPick(), picked);
  EXPECT_EQ(currentItemPath(*view), picked);
  view->clearClip();
  EXPECT_FALSE(storedPick());
  EXPECT_FALSE(Access::configWindow(*view));
}

TEST_F(ClipPickingTest, ContentTypesAdmitVideosByTheirMimeType) {
  std::string mp4 = tmp.path() + "/a.mp4", mov = tmp.path() + "/b.mov", m4v = tmp.path() + "/c.m4v";
  ASSERT_TRUE(makeClip(mp4));
  ASSERT_TRUE(makeClip(mov));
  ASSERT_TRUE(makeClip(m4v));
  std::string text = tmp.write("notes.txt", "hello\n");
  // The .m4u extension belongs to a playlist type in the "video/" group, so a test of that prefix
  // alone would admit this text file.
  std::string playlist = tmp.write("list.m4u", "/etc/passwd\n");
  struct Case {
    const char* name;
    UTType type;
    std::string file;
    bool admitted;
  } cases[] = {
      {"movie admits mp4", UTType::movie(), mp4, true},
      {"movie admits mov", UTType::movie(), mov, true},
      {"video admits m4v", UTType::video(), m4v, true},
      {"mpeg4 admits mp4", UTType::mpeg4Movie(), mp4, true},
      {"mpeg4 refuses mov", UTType::mpeg4Movie(), mov, false},
      {"quicktime admits mov", UTType::quickTimeMovie(), mov, true},
      {"movie refuses text", UTType::movie(), text, false},
      {"movie refuses a playlist filed under video", UTType::movie(), playlist, false},
  };
  // The file is judged against the particular type: b.mov conforms to movie and quickTimeMovie but
  // not to mpeg4Movie.
  for (const auto& c : cases) EXPECT_EQ(c.type.conformsFile(c.file), c.admitted) << c.name;
  for (const auto& type : {UTType::movie(), UTType::video(), UTType::mpeg4Movie(), UTType::quickTimeMovie()}) {
    auto mimes = type.mimeTypes();
    EXPECT_FALSE(mimes.empty()) << type.identifier();
    EXPECT_EQ(std::find(mimes.begin(), mimes.end(), "video/*"), mimes.end());
  }
}

}  // namespace
}  // namespace mw::test

// The options sheet: views, texts, fonts, layout, reuse and rebuild, and every way of leaving it.
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <cstdlib>

#include "AppKit/ElidingLabel.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSColor.hpp"
#include "SheetTestSupport.hpp"

namespace mw::test {
namespace {

// Builds the saver's options sheet and checks it through the Qt widgets behind its views. A test
// typically makes a view, asks it for the sheet, finds the parts with SheetViews::of, then reads
// or clicks the widgets that the cast helpers return. The view's window field ties the tests
// together: while it is set, a new request reuses the sheet, and once Done, Escape or a window
// manager close has emptied it, the next request builds another. Tests that measure geometry or
// send input show and activate the dialog first.
QLabel* labelOf(const std::shared_ptr<NSTextField>& field) { return qobject_cast<QLabel*>(field->nativeWidget()); }
// The cast gives null when the native widget is not a push button, so the callers rely on the view
// being of the right kind.
QPushButton* buttonOf(const std::shared_ptr<NSButton>& button) {
  return qobject_cast<QPushButton*>(button->nativeWidget());
}

class ConfigureSheetTest : public SaverSheetTest {};

TEST_F(ConfigureSheetTest, BuildsTheSheetWithItsViewsTextsAndFonts) {
  auto view = makeView();
  LogCapture log;
  auto window = view->configureSheet();
  // Filtering by prefix keeps other messages logged during the build out of the comparison.
  auto lines = log.linesStartingWith("Mirawall screensaver: configure sheet");
  ASSERT_TRUE(window);
  EXPECT_EQ(lines, std::vector<std::string>{"Mirawall screensaver: configure sheet built (460x230)"});
  // The view has to keep the very window it returned, since reuse and closing both work through
  // this field.
  EXPECT_EQ(Access::configWindow(*view), window);

  EXPECT_EQ(window->title(), "Mirawall");
  auto* dialog = qobject_cast<QDialog*>(window->nativeWidget());
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->size(), QSize(460, 230));

  auto v = SheetViews::of(window);
  // Has to hold before the parts are used, because the checks below dereference them without
  // further tests.
  ASSERT_TRUE(v.complete());
  EXPECT_EQ(Access::pickedPathLabel(*view), v.summary);

  EXPECT_EQ(labelOf(v.title)->text(), "Screen saver video");
  EXPECT_EQ(labelOf(v.description)->text(),
            "By default the screen saver plays whatever wallpaper Mirawall is showing. You can also pick a specific "
            "video to play instead.");
  EXPECT_EQ(labelOf(v.summary)->text(), "Now playing: your current Mirawall wallpaper.");
  EXPECT_EQ(buttonOf(v.choose)->text(), QString::fromUtf8("Choose Video\u2026"));
  EXPECT_EQ(buttonOf(v.useWallpaper)->text(), "Use My Wallpaper");
  EXPECT_EQ(buttonOf(v.done)->text(), "Done");

  struct FontCase {
    const char* name;
    QLabel* label;
    double points;
    int weight;
  } fonts[] = {
      {"title", labelOf(v.title), 13, QFont::DemiBold},
      {"description", labelOf(v.description), 11, QFont::Normal},
      {"summary", labelOf(v.summary), 11, QFont::Normal},
  };
  for (const auto& f : fonts) {
    EXPECT_DOUBLE_EQ(f.label->font().pointSizeF(), f.points) << f.name;
    EXPECT_EQ(f.label->font().weight(), f.weight) << f.name;
  }
  // The secondary texts are greyed; the title keeps the label's own colour.
  auto secondary = NSColor::secondaryLabelColor().cgColor();
  // Alpha is carried over too, so a label with the right red, green and blue but a different
  // opacity would fail.
  QColor grey =
      QColor::fromRgbF(float(secondary.red), float(secondary.green), float(secondary.blue), float(secondary.alpha));
  EXPECT_EQ(labelOf(v.description)->palette().color(QPalette::WindowText), grey);
  EXPECT_EQ(labelOf(v.summary)->palette().color(QPalette::WindowText), grey);
  EXPECT_NE(labelOf(v.title)->palette().color(QPalette::WindowText), grey);
}

TEST_F(ConfigureSheetTest, LaysTheViewsOutTopToBottomInsideTwentyPointMargins) {
  auto view = makeView();
  auto window = view->configureSheet();
  auto* dialog = window->nativeWidget();
  // Positions and sizes are settled once the dialog has been shown and laid out; the measurements
  // below depend on that.
  ASSERT_TRUE(showAndActivate(dialog));
  auto v = SheetViews::of(window);
  ASSERT_TRUE(v.complete());

  auto* contentLayout = window->contentView()->nativeWidget()->layout();
  ASSERT_TRUE(contentLayout);
  EXPECT_EQ(contentLayout->contentsMargins(), QMargins(20, 20, 20, 20));
  auto* stackLayout = qobject_cast<QBoxLayout*>(v.stack->nativeWidget()->layout());
  ASSERT_TRUE(stackLayout);
  EXPECT_EQ(stackLayout->direction(), QBoxLayout::TopToBottom);
  EXPECT_EQ(stackLayout->spacing(), 10);
  auto* rowLayout = qobject_cast<QBoxLayout*>(v.buttonRow->nativeWidget()->layout());
  ASSERT_TRUE(rowLayout);
  EXPECT_EQ(rowLayout->direction(), QBoxLayout::LeftToRight);
  EXPECT_EQ(rowLayout->spacing(), 8);

  // In dialog coordinates: every item starts at the left margin, each below the one before,
  // and nothing crosses the bottom or right margin.
  QWidget* items[] = {labelOf(v.title), labelOf(v.description), v.buttonRow->nativeWidget(), labelOf(v.summary),
                      buttonOf(v.done)};
  // The last pixel row inside the top margin: the first item must have a top greater than 19, so
  // 20 is the earliest it may start.
  int previousBottom = 19;
  for (QWidget* item : items) {
    // The buttons sit in containers of their own, so positions are mapped to the dialog before
    // they are compared.
    QRect r(item->mapTo(dialog, QPoint(0, 0)), item->size());
    EXPECT_EQ(r.left(), 20) << item->metaObject()->className();
    EXPECT_GT(r.top(), previousBottom) << item->metaObject()->className();
    // QRect::right() is the last pixel inside, left + width - 1. An item 420 wide starting at 20
    // ends at 439, within the limit of 440.
    EXPECT_LE(r.right(), 460 - 20);
    EXPECT_LE(r.bottom(), 230 - 20);
    previousBottom = r.bottom();
  }
  // The description wraps across the whole width and shows all of its lines.
  auto* description = labelOf(v.description);
  EXPECT_EQ(description->width(), 460 - 40);
  // heightForWidth gives the height the wrapped text needs at this width; a smaller label would
  // cut off its last lines.
  EXPECT_GE(description->height(), description->heightForWidth(description->width()));
  QRect choose(buttonOf(v.choose)->mapTo(dialog, QPoint(0, 0)), buttonOf(v.choose)->size());
  QRect wallpaper(buttonOf(v.useWallpaper)->mapTo(dialog, QPoint(0, 0)), buttonOf(v.useWallpaper)->size());
  // Since right() is inclusive, one more is taken off to get the gap: a button ending at 119 and
  // the next starting at 128 leave 128 - 119 - 1 = 8 pixels.
  EXPECT_EQ(wallpaper.left() - choose.right() - 1, 8);
  EXPECT_EQ(wallpaper.top(), choose.top());
}

TEST_F(ConfigureSheetTest, OffersNoCloseMinimiseOrMaximiseControl) {
  auto view = makeView();
  auto window = view->configureSheet();
  // CustomizeWindowHint switches off the default title bar controls, so just those asked for by
  // flag appear. That is why it is checked along with the absent ones.
  Qt::WindowFlags flags = window->nativeWidget()->windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
  // No resize control either: the window keeps its size.
  EXPECT_EQ(window->nativeWidget()->minimumSize(), window->nativeWidget()->maximumSize());
}

TEST_F(ConfigureSheetTest, ReuseReturnsTheSameWindowWithTheSummaryReadAgain) {
  auto view = makeView();
  auto first = view->configureSheet();
  // Kept from the first request so that the label can be compared by identity, not just by its
  // text.
  auto summary = SheetViews::of(first).summary;
  // Stored after the sheet was built, so the new name can appear only if the second request reads
  // the store again.
  storePick(tmp.path() + "/movies/Beach at noon.mov");

  LogCapture log;
  auto second = view->configureSheet();
  EXPECT_EQ(log.linesStartingWith("Mirawall screensaver: configure sheet"),
            std::vector<std::string>{"Mirawall screensaver: configure sheet reused"});
  EXPECT_EQ(second, first);
  EXPECT_EQ(SheetViews::of(second).summary, summary);
  EXPECT_EQ(labelOf(summary)->text(), "Now playing: Beach at noon.mov");
}

TEST_F(ConfigureSheetTest, SummaryLineFollowsTheStoredPick) {
  // stored separates no value from an empty one: nullopt removes the key, while an empty string is
  // written as it is. Both must show the wallpaper text.
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::string shown;
  } cases[] = {
      {"nothing stored", std::nullopt, "Now playing: your current Mirawall wallpaper."},
      {"empty path", std::string(), "Now playing: your current Mirawall wallpaper."},
      {"file that is gone", "/nowhere/gone clip.mp4", "Now playing: gone clip.mp4"},
      {"non-ASCII name", "/videos/\xC3\x89t\xC3\xA9 \xE2\x80\x94 plage.m4v",
       "Now playing: \xC3\x89t\xC3\xA9 \xE2\x80\x94 plage.m4v"},
      // A file name is text, never markup.
      {"markup in the name", "/videos/<b>bold &amp; big.mp4", "Now playing: <b>bold &amp; big.mp4"},
  };
  auto view = makeView();
  for (const auto& c : cases) {
    auto defaults = Access::moduleDefaults();
    ASSERT_TRUE(defaults);
    if (c.stored)
      defaults->setObject(*c.stored, MirawallSaverView::kCustomClipPathKey);
    else
      defaults->removeObjectForKey(MirawallSaverView::kCustomClipPathKey);
    // Done before the sheet is requested, because the summary is read from the store during that
    // request.
    defaults->synchronize();

    auto window = view->configureSheet();
    auto* label = labelOf(SheetViews::of(window).summary);
    // What the label shows depends on its width, so the sheet is laid out before shownText() is
    // read.
    ASSERT_TRUE(showAndActivate(window->nativeWidget())) << c.name;
    // text() is the full string held by the label, while shownText() is what is left after
    // eliding; for these short names the two must agree.
    EXPECT_EQ(label->text().toStdString(), c.shown) << c.name;
    // Short enough to be shown whole.
    EXPECT_EQ(dynamic_cast<ElidingLabel*>(label)->shownText().toStdString(), c.shown) << c.name;
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << c.name;
    // Ends the sheet, so the next row starts from a newly built one instead of reusing this one.
    view->closeConfigureSheet();
  }
}

TEST_F(ConfigureSheetTest, LongFileNameStaysOnOneLineElidedInTheMiddle) {
  std::string name = "a holiday video with a file name far too long to fit in the sheet at all, really.mp4";
  storePick("/videos/" + name);
  auto view = makeView();
  auto window = view->configureSheet();
  auto v = SheetViews::of(window);
  // Null if the summary were a plain label, which has no shownText() to inspect.
  auto* summary = dynamic_cast<ElidingLabel*>(labelOf(v.summary));
  ASSERT_TRUE(summary);
  ASSERT_TRUE(showAndActivate(window->nativeWidget()));

  QString full = QString::fromStdString("Now playing: " + name);
  // Eliding changes just what is drawn; the label keeps the full text, which lets it show the
  // whole name again when widened.
  EXPECT_EQ(summary->text(), full);
  QString shown = summary->shownText();
  EXPECT_FALSE(summary->wordWrap());
  EXPECT_NE(shown, full);
  // U+2026 is the ellipsis. Together with the two checks below it shows that the cut falls in the
  // middle and both ends of the name survive.
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("Now playing: a holiday")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("really.mp4")) << shown.toStdString();
  EXPECT_LE(summary->fontMetrics().horizontalAdvance(shown), summary->width());
  // Less than two line heights means the text cannot have wrapped.
  EXPECT_LT(summary->height(), 2 * summary->fontMetrics().lineSpacing());
  EXPECT_LE(summary->mapTo(window->nativeWidget(), QPoint(summary->width(), 0)).x(), 460 - 20);

  // Wider, it shows the whole name again; narrower, it elides once more.
  window->nativeWidget()->setFixedSize(1200, 230);
  // The new width reaches the label through the event loop, so the result is waited for.
  EXPECT_TRUE(waitUntil([&] { return summary->shownText() == full; })) << summary->shownText().toStdString();
  window->nativeWidget()->setFixedSize(460, 230);
  // Back at the first width, the same cut as before is expected, character for character.
  EXPECT_TRUE(waitUntil([&] { return summary->shownText() == shown; })) << summary->shownText().toStdString();

  // The description wraps onto several lines instead.
  auto* description = labelOf(v.description);
  EXPECT_TRUE(description->wordWrap());
  EXPECT_GE(description->height(), 2 * description->fontMetrics().lineSpacing());
  EXPECT_FALSE(description->text().contains(QChar(0x2026)));
}

TEST_F(ConfigureSheetTest, DoneEmptiesTheWindowFieldAndTheNextRequestBuildsANewSheet) {
  auto view = makeView();
  auto first = view->configureSheet();
  // QPointer turns null when Qt destroys the dialog, so the test can watch it without owning it.
  QPointer<QWidget> firstDialog = first->nativeWidget();
  ASSERT_TRUE(showAndActivate(firstDialog));
  std::weak_ptr<NSWindow> weakFirst = first;
  // Drops the test's own reference, leaving the view's as the one that matters; otherwise the weak
  // pointer below could not expire.
  first.reset();

  clickThroughWindow(buttonOf(SheetViews::of(Access::configWindow(*view)).done));
  // The window object has to be gone straight after the click, but its dialog is still handling
  // that click and may go a little later.
  EXPECT_FALSE(Access::configWindow(*view));
  EXPECT_TRUE(weakFirst.expired());
  // The dialog goes once the click that ended it has been handled.
  EXPECT_TRUE(waitUntil([&] { return firstDialog.isNull(); }));

  LogCapture log;
  auto second = view->configureSheet();
  EXPECT_EQ(log.linesStartingWith("Mirawall screensaver: configure sheet"),
            std::vector<std::string>{"Mirawall screensaver: configure sheet built (460x230)"});
  ASSERT_TRUE(second);
  EXPECT_TRUE(SheetViews::of(second).complete());
  EXPECT_EQ(Access::pickedPathLabel(*view), SheetViews::of(second).summary);

  // Done without a window does nothing.
  view->closeConfigureSheet();
  // The call before this one ended the second sheet, so this one finds the field already empty.
  view->closeConfigureSheet();
  EXPECT_FALSE(Access::configWindow(*view));
}

TEST_F(ConfigureSheetTest, ReturnPressesDoneAndNoOtherButton) {
  auto view = makeView();
  auto window = view->configureSheet();
  auto v = SheetViews::of(window);
  EXPECT_TRUE(buttonOf(v.done)->isDefault());
  // In a dialog, a focused button with autoDefault becomes the default and takes Return itself.
  // With it off, Done keeps that role wherever the focus is.
  EXPECT_FALSE(buttonOf(v.choose)->autoDefault());
  EXPECT_FALSE(buttonOf(v.useWallpaper)->autoDefault());
  QWidget* dialog = window->nativeWidget();
  ASSERT_TRUE(showAndActivate(dialog));

  // Even with another button focused, Return goes to Done: no open panel, no change of choice.
  bool panelOpened = false;
  // Should an open panel appear after all, it is noted and rejected at once, so a modal panel
  // cannot leave the test hanging.
  OpenPanelDriver guard([&](QFileDialog* d) {
    panelOpened = true;
    d->reject();
  });
  // Gives the store a value that Use My Wallpaper would remove, so the last check can tell whether
  // that button fired.
  storePick(tmp.path() + "/kept.mp4");
  buttonOf(v.choose)->setFocus();
  // The key press proves nothing unless Choose really holds the focus by then.
  ASSERT_TRUE(waitUntil([&] { return buttonOf(v.choose)->hasFocus(); }));
  // Sent to the window rather than to a widget, so Qt routes the key by focus as it does for a
  // real press.
  QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return !Access::configWindow(*view); }));
  EXPECT_FALSE(panelOpened);
  EXPECT_EQ(storedPick(), tmp.path() + "/kept.mp4");
}

// Escape and the window manager's close button end the sheet as Done does, with or without a
// parent window; they never just hide it and leave the window field set.
TEST_F(ConfigureSheetTest, EscapeAndWindowManagerCloseActAsDone) {
  enum class Way { Escape, WindowManagerClose };
  for (bool withParent : {true, false}) {
    for (Way way : {Way::Escape, Way::WindowManagerClose}) {
      SCOPED_TRACE(std::string(withParent ? "with parent, " : "without parent, ") +
                   (way == Way::Escape ? "Escape" : "window manager close"));
      // A new view per combination, so no window field or sheet is carried over from the previous
      // way of closing.
      auto view = makeView();
      QWidget host;
      host.resize(640, 480);
      auto parent = NSWindow::windowWithWidget(&host);
      auto sheet = view->configureSheet();
      QWidget* dialog = sheet->nativeWidget();
      if (withParent) {
        ASSERT_TRUE(showAndActivate(&host));
        parent->beginSheet(sheet);
        ASSERT_TRUE(showAndActivate(dialog));
      } else {
        sheet->makeKeyAndOrderFront(nullptr);
        ASSERT_TRUE(showAndActivate(dialog));
      }
      if (way == Way::Escape)
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
      else
        dialog->windowHandle()->close();

      // The close may be handled through the event loop, so the emptied field is waited for before
      // the rest is checked.
      EXPECT_TRUE(waitUntil([&] { return !Access::configWindow(*view); }));
      // sheet still holds the window here, which is what allows its state to be read after the
      // view has let go.
      EXPECT_FALSE(sheet->isVisible());
      EXPECT_FALSE(sheet->sheetParent());
      EXPECT_FALSE(parent->attachedSheet());
      sheet.reset();
      // Carries out pending deleteLater() calls now, while host still exists, so no dialog lingers
      // into the next combination.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
}

TEST_F(ConfigureSheetTest, DoneEndsTheSheetOnItsParentOrOnTheApplication) {
  // With a parent: the sheet is window-modal over the parent's window, and Done ends it there.
  {
    auto view = makeView();
    QWidget host;
    host.resize(640, 480);
    ASSERT_TRUE(showAndActivate(&host));
    auto parent = NSWindow::windowWithWidget(&host);
    auto sheet = view->configureSheet();
    bool completed = false;
    parent->beginSheet(sheet, [&] { completed = true; });
    QWidget* dialog = sheet->nativeWidget();
    ASSERT_TRUE(showAndActivate(dialog));
    // The dialog is a child of the host and yet a window of its own; window modality then blocks
    // input to the host while the sheet is up.
    EXPECT_EQ(dialog->parentWidget(), &host);
    EXPECT_TRUE(dialog->isWindow());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->sheetParent(), parent);
    EXPECT_EQ(parent->attachedSheet(), sheet);

    clickThroughWindow(buttonOf(SheetViews::of(sheet).done));
    EXPECT_FALSE(Access::configWindow(*view));
    // Checked with no wait after the click, so the completion handler has to run while the sheet
    // is being ended, not on a later turn.
    EXPECT_TRUE(completed);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(sheet->sheetParent());
    EXPECT_FALSE(parent->attachedSheet());
    // The parent window takes clicks again.
    EXPECT_FALSE(QApplication::activeModalWidget());
  }
  // Without one: the application ends it and the window is ordered out.
  {
    auto view = makeView();
    auto sheet = view->configureSheet();
    // With no parent window to end the sheet, this path goes through the application object, which
    // must therefore exist.
    ASSERT_TRUE(NSApp());
    sheet->makeKeyAndOrderFront(nullptr);
    ASSERT_TRUE(showAndActivate(sheet->nativeWidget()));
    clickThroughWindow(buttonOf(SheetViews::of(sheet).done));
    EXPECT_FALSE(Access::configWindow(*view));
    EXPECT_FALSE(sheet->isVisible());
  }
}

TEST_F(ConfigureSheetTest, ReleasingTheViewWithTheSheetOpenLeavesNothingBehind) {
  // Both watchers are non-owning and outlive the block, so they can report what is left once the
  // view has gone.
  QPointer<QWidget> dialog;
  std::weak_ptr<NSTextField> label;
  {
    auto view = makeView();
    // Declared after view and so destroyed before it: when the view is released, the test no
    // longer holds the window.
    auto window = view->configureSheet();
    dialog = window->nativeWidget();
    label = Access::pickedPathLabel(*view);
    ASSERT_TRUE(showAndActivate(dialog));
  }
  EXPECT_TRUE(label.expired());
  // No wait here, unlike after Done: no click is in progress, so the dialog must be gone as soon
  // as the view is.
  EXPECT_TRUE(dialog.isNull());
}

// Run by hand to refresh the picture of the sheet in the documentation:
//   MW_SHEET_GRAB=out.png test_ConfigureSheet --gtest_also_run_disabled_tests --gtest_filter='*FrameGrab*'
TEST_F(ConfigureSheetTest, DISABLED_FrameGrab) {
  const char* out = std::getenv("MW_SHEET_GRAB");
  // Refuses an empty value as well as an unset one, since both leave no file to write.
  ASSERT_TRUE(out && *out) << "set MW_SHEET_GRAB to the file to write";
  storePick("/home/me/Videos/Sunset over the harbour.mp4");
  auto view = makeView();
  auto window = view->configureSheet();
  ASSERT_TRUE(showAndActivate(window->nativeWidget()));
  // Keeps the event loop running for a moment so that the sheet is painted before it is grabbed.
  spin(std::chrono::milliseconds(300));
  // save() picks the image format from the file's suffix and returns false if it cannot write,
  // which fails the run.
  EXPECT_TRUE(window->nativeWidget()->grab().save(QString::fromLocal8Bit(out)));
}

}  // namespace
}  // namespace mw::test

// Fixtures for the options sheet suites: a saver view with its own store, bundle and shared clip
// folder in a temporary folder, the sheet's widgets, and a driver for the open panel's dialog.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "AppKit/NSButton.hpp"
#include "AppKit/NSOpenPanel.hpp"
#include "AppKit/NSStackView.hpp"
#include "AppKit/NSTextField.hpp"
#include "AppKit/NSWindow.hpp"
#include "MirawallSaverView.hpp"
#include "SaverFolders.hpp"
#include "Testing/PlatformTesting.hpp"
#include "TestSupport.hpp"

namespace mw::test {

using Access = MirawallSaverViewTestAccess;

class SaverSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folders_.emplace(tmp);
    sharedFolder = folders_->shared();
    bundle = folders_->bundle();
    ASSERT_TRUE(makeClip(folders_->samplePath()));
  }
  void TearDown() override { folders_.reset(); }

  // Points the store somewhere it cannot be opened, for the rest of the test.
  void pointConfigAt(const std::string& folder) { folders_->pointConfigAt(folder); }

  static std::shared_ptr<MirawallSaverView> makeView() {
    return MirawallSaverView::initWithFrame(NSMakeRect(0, 0, 640, 480), true);
  }

  static void storePick(const std::string& path) { ASSERT_TRUE(SaverFolders::pick(path)); }
  static std::optional<std::string> storedPick() { return SaverFolders::storedPick(); }

  TempDir tmp;
  std::string sharedFolder, bundle;

 private:
  std::optional<SaverFolders> folders_;
};

// The sheet's views, in the order the sheet stacks them.
struct SheetViews {
  std::shared_ptr<NSStackView> stack, buttonRow;
  std::shared_ptr<NSTextField> title, description, summary;
  std::shared_ptr<NSButton> choose, useWallpaper, done;

  static SheetViews of(const std::shared_ptr<NSWindow>& window) {
    SheetViews v;
    auto content = window->contentView();
    if (!content || content->subviews().size() != 1) return v;
    v.stack = std::dynamic_pointer_cast<NSStackView>(content->subviews()[0]);
    if (!v.stack || v.stack->arrangedSubviews().size() != 5) return v;
    auto& a = v.stack->arrangedSubviews();
    v.title = std::dynamic_pointer_cast<NSTextField>(a[0]);
    v.description = std::dynamic_pointer_cast<NSTextField>(a[1]);
    v.buttonRow = std::dynamic_pointer_cast<NSStackView>(a[2]);
    v.summary = std::dynamic_pointer_cast<NSTextField>(a[3]);
    v.done = std::dynamic_pointer_cast<NSButton>(a[4]);
    if (v.buttonRow && v.buttonRow->arrangedSubviews().size() == 2) {
      v.choose = std::dynamic_pointer_cast<NSButton>(v.buttonRow->arrangedSubviews()[0]);
      v.useWallpaper = std::dynamic_pointer_cast<NSButton>(v.buttonRow->arrangedSubviews()[1]);
    }
    return v;
  }
  bool complete() const { return title && description && buttonRow && summary && choose && useWallpaper && done; }
};

// Shows a window and waits until it is on screen and active, so that keys reach it.
inline bool showAndActivate(QWidget* window) {
  window->show();
  if (!QTest::qWaitForWindowExposed(window, 10000)) return false;
  window->activateWindow();
  QApplication::setActiveWindow(window);
  return waitUntil([&] { return QApplication::activeWindow() == window; });
}

// Clicks a button through its window, as a user would: modality applies. Workaround(Qt 6.4): QTest's
// clicks on a QWidget* bypass modality, its QWindow* overloads do not.
inline void clickThroughWindow(QWidget* button) {
  QWidget* window = button->window();
  QPoint at = button->mapTo(window, button->rect().center());
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
}

// Selects the file in the panel and accepts it, as a user who types its path would. selectFile
// alone leaves the name field as it is while that field has the keyboard focus, and then selects
// the file only once the panel's list, filled on a thread of its own, holds it; accepted before
// that, the panel keeps the name it had, or none, and stays open.
inline void acceptFile(QFileDialog* dialog, const std::string& path) {
  const QString file = QString::fromStdString(path);
  dialog->selectFile(file);
  if (dialog->selectedFiles() != QStringList{file})
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(file);
  if (!QTest::qWaitFor([&] { return dialog->selectedFiles() == QStringList{file}; }, 10000))
    ADD_FAILURE() << "the open panel never took " << path << " as its selection";
  static_cast<QDialog*>(dialog)->accept();
}

// Runs `action` on the open panel's dialog once it is shown, from inside its modal loop. A panel
// still open after the timeout is rejected, so that a failing test cannot hang.
class OpenPanelDriver {
 public:
  explicit OpenPanelDriver(std::function<void(QFileDialog*)> action) : action_(std::move(action)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start();
  }
  bool ran() const { return ran_; }
  bool timedOut() const { return timedOut_; }

 private:
  void tick() {
    QFileDialog* dialog = PlatformTesting::runningOpenPanelDialog();
    if (!dialog) return;
    if (!ran_ && dialog->isVisible()) {
      ran_ = true;
      action_(dialog);
      return;
    }
    if (++ticksAfter_ > 1000) {
      timedOut_ = true;
      dialog->reject();
    }
  }
  std::function<void(QFileDialog*)> action_;
  QTimer timer_;
  bool ran_ = false, timedOut_ = false;
  int ticksAfter_ = 0;
};

}  // namespace mw::test

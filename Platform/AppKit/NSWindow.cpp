/*
 * Drives a QWidget as a window, either a SheetDialog created here or a widget lent by the host.
 * The ownsWidget_ flag separates the two: only an owned widget has its content laid out, its size
 * fixed and its disposal done here. Qt or the host may delete the widget first, so the guarded
 * pointer is tested before use. A presented sheet is held strongly by its parent and points back
 * weakly, until endSheet unlinks both and runs the completion.
 */
#include "AppKit/NSWindow.hpp"

#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "AppKit/SheetDialog.hpp"
#include "AppKit/UserEventScope.hpp"

namespace mw {

namespace {

Qt::WindowFlags flagsForStyle(unsigned styleMask) {
  // Borderless is 0, so it can only be found by equality, not by a bit test. Any other mask gets a
  // title bar; 3 (titled and closable) adds just the close button.
  if (styleMask == NSWindowStyleMaskBorderless) return Qt::Dialog | Qt::FramelessWindowHint;
  // Only the controls the style asks for: a titled-only window has a title bar and nothing else.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (styleMask & NSWindowStyleMaskClosable) flags |= Qt::WindowCloseButtonHint;
  if (styleMask & NSWindowStyleMaskMiniaturizable) flags |= Qt::WindowMinimizeButtonHint;
  if (styleMask & NSWindowStyleMaskResizable) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

QSize pixelSize(NSSize size) {
  // Fractions are cut off and negative sizes become 0, so 300.7 by -5 gives 300 by 0.
  return QSize(std::max(0, static_cast<int>(size.width)), std::max(0, static_cast<int>(size.height)));
}

}  // namespace

std::shared_ptr<NSWindow> NSWindow::initWithContentRect(NSRect contentRect, unsigned styleMask, NSBackingStoreType,
                                                        bool) {
  std::shared_ptr<NSWindow> w(new NSWindow());
  w->styleMask_ = styleMask;
  auto* dialog = new SheetDialog();
  dialog->setWindowFlags(flagsForStyle(styleMask));
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  std::weak_ptr<NSWindow> weak = w;
  dialog->setCloseRequestHandler([weak] {
    // The handler lives in the dialog, which the window disposes of, so a strong capture would
    // keep the window alive through its own dialog. If the window is gone, the false answer lets
    // the dialog hide itself.
    auto self = weak.lock();
    return self && self->handleCloseRequest();
  });
  w->widget_ = dialog;
  w->ownsWidget_ = true;
  w->setContentSize(contentRect.size);
  return w;
}

std::shared_ptr<NSWindow> NSWindow::windowWithWidget(QWidget* widget) {
  std::shared_ptr<NSWindow> w(new NSWindow());
  w->widget_ = widget;
  return w;
}

NSWindow::~NSWindow() {
  // The pointer is null if a parent widget already deleted the dialog, and disposeWidget ignores
  // null.
  if (ownsWidget_) UserEventScope::disposeWidget(widget_);
}

void NSWindow::setTitle(const std::string& title) {
  if (widget_) widget_->setWindowTitle(QString::fromStdString(title));
}
std::string NSWindow::title() const { return widget_ ? widget_->windowTitle().toStdString() : std::string(); }

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
  if (view == contentView_) return;
  // For a host's widget this stays null: the view is recorded and linked to the window, but its
  // widget is not placed.
  QLayout* layout = widget_ && ownsWidget_ ? widget_->layout() : nullptr;
  if (contentView_) {
    contentView_->window_.reset();
    // The old content goes back to its view, which deletes it when it goes.
    if (QWidget* old = contentView_->existingWidget(); old && layout) {
      layout->removeWidget(old);
      old->setParent(nullptr);
    }
  }
  contentView_ = std::move(view);
  if (!contentView_) return;
  contentView_->window_ = weak_from_this();
  if (layout) {
    QWidget* content = contentView_->nativeWidget();
    layout->addWidget(content);
    content->show();
  }
}

void NSWindow::setContentSize(NSSize size) {
  if (!widget_) return;
  QSize wanted = pixelSize(size);
  if (ownsWidget_ && !(styleMask_ & NSWindowStyleMaskResizable)) {
    // No resize control: the window keeps its size, unless its content needs more room.
    QSize needed = widget_->layout() ? widget_->layout()->minimumSize() : QSize();
    // The larger value wins in each direction: 300x200 wanted with 320x150 needed gives 320x200.
    // The need is measured at this call.
    widget_->setFixedSize(wanted.expandedTo(needed));
  } else {
    widget_->resize(wanted);
  }
}

NSSize NSWindow::contentSize() const {
  if (!widget_) return NSSize{0, 0};
  return NSSize{double(widget_->width()), double(widget_->height())};
}

void NSWindow::beginSheet(std::shared_ptr<NSWindow> sheet, std::function<void()> completion) {
  if (!sheet || sheet.get() == this || !sheet->widget_) return;
  // The earlier sheet is ended first, so its completion runs before the new one overwrites it.
  if (attachedSheet_ && attachedSheet_ != sheet) endSheet(attachedSheet_);
  attachedSheet_ = sheet;
  sheet->sheetParent_ = weak_from_this();
  sheetCompletion_ = std::move(completion);
  QWidget* parentWindow = widget_ ? widget_->window() : nullptr;
  if (auto* dialog = qobject_cast<QDialog*>(sheet->widget_.data())) {
    // A dialog parented to the window and opened window-modal over it; the flags keep it a
    // window of its own (Qt has no sheet presentation on this platform).
    if (parentWindow && dialog->parentWidget() != parentWindow) dialog->setParent(parentWindow, dialog->windowFlags());
    dialog->open();
  } else {
    sheet->widget_->setWindowModality(Qt::WindowModal);
    sheet->widget_->show();
  }
}

void NSWindow::endSheet(std::shared_ptr<NSWindow> sheet) {
  if (!sheet || sheet != attachedSheet_) return;
  if (sheet->widget_) sheet->widget_->hide();
  sheet->sheetParent_.reset();
  // The completion is moved out and the links cleared before it runs, so it can present another
  // sheet without that one being wiped here. The by-value parameter keeps the ended sheet alive
  // meanwhile.
  auto completion = std::move(sheetCompletion_);
  sheetCompletion_ = nullptr;
  attachedSheet_.reset();
  if (completion) completion();
}

QWidget* NSWindow::nativeWidget() const { return widget_.data(); }

bool NSWindow::isVisible() const { return widget_ && widget_->isVisible(); }

void NSWindow::orderOut(std::shared_ptr<NSObject>) {
  if (widget_) widget_->hide();
}

void NSWindow::makeKeyAndOrderFront(std::shared_ptr<NSObject>) {
  if (!widget_) return;
  widget_->show();
  widget_->raise();
  widget_->activateWindow();
}

void NSWindow::setCloseAction(std::weak_ptr<NSObject> target, SEL action) {
  closeTarget_ = std::move(target);
  closeAction_ = std::move(action);
}

// True tells the dialog that the request was dealt with and it must not hide itself; false lets it
// reject as usual. A target that is gone, or whose selector answers false, falls through to the
// default button.
bool NSWindow::handleCloseRequest() {
  if (auto target = closeTarget_.lock()) {
    UserEventScope scope;
    if (target->performSelector(closeAction_)) return true;
  }
  // Otherwise the window's default button (key equivalent Return) says how it is left.
  if (!widget_) return false;
  for (auto* button : widget_->findChildren<QPushButton*>()) {
    if (button->isDefault() && button->isEnabled()) {
      button->click();
      // Leave at once: the click may have deleted widgets that the loop's list still points to.
      return true;
    }
  }
  return false;
}

}  // namespace mw

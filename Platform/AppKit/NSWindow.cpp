#include "AppKit/NSWindow.hpp"

#include <QDialog>

namespace mw {

std::shared_ptr<NSWindow> NSWindow::initWithContentRect(NSRect contentRect, unsigned styleMask, NSBackingStoreType,
                                                        bool) {
  std::shared_ptr<NSWindow> w(new NSWindow());
  w->styleMask_ = styleMask;
  auto* dialog = new QDialog();
  dialog->resize(static_cast<int>(contentRect.size.width), static_cast<int>(contentRect.size.height));
  w->widget_ = dialog;
  w->ownsWidget_ = true;
  return w;
}

std::shared_ptr<NSWindow> NSWindow::windowWithWidget(QWidget* widget) {
  std::shared_ptr<NSWindow> w(new NSWindow());
  w->widget_ = widget;
  return w;
}

NSWindow::~NSWindow() {
  if (ownsWidget_) delete widget_;
}

void NSWindow::setTitle(const std::string& title) { widget_->setWindowTitle(QString::fromStdString(title)); }
std::string NSWindow::title() const { return widget_->windowTitle().toStdString(); }
void NSWindow::setContentView(std::shared_ptr<NSView> view) { contentView_ = std::move(view); }
void NSWindow::setContentSize(NSSize size) {
  widget_->resize(static_cast<int>(size.width), static_cast<int>(size.height));
}
NSSize NSWindow::contentSize() const { return NSSize{double(widget_->width()), double(widget_->height())}; }
void NSWindow::beginSheet(std::shared_ptr<NSWindow> sheet, std::function<void()> completion) {
  attachedSheet_ = sheet;
  sheet->sheetParent_ = weak_from_this();
  sheetCompletion_ = std::move(completion);
}
void NSWindow::endSheet(std::shared_ptr<NSWindow> sheet) {
  if (sheet && sheet == attachedSheet_) {
    sheet->sheetParent_.reset();
    attachedSheet_.reset();
  }
}
bool NSWindow::isVisible() const { return widget_->isVisible(); }
void NSWindow::orderOut(std::shared_ptr<NSObject>) { widget_->hide(); }
void NSWindow::makeKeyAndOrderFront(std::shared_ptr<NSObject>) { widget_->show(); }
void NSWindow::setCloseAction(std::weak_ptr<NSObject> target, SEL action) {
  closeTarget_ = std::move(target);
  closeAction_ = std::move(action);
}

}  // namespace mw

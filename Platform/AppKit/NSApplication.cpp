#include "AppKit/NSApplication.hpp"

#include <QApplication>
#include <QWidget>

namespace mw {

NSApplication* NSApplication::sharedApplication() {
  static NSApplication app;
  return &app;
}

void NSApplication::endSheet(std::shared_ptr<NSWindow> sheet) {
  if (!sheet) return;
  // A sheet that does have a parent is ended there, so that the parent lets go of it too.
  if (auto parent = sheet->sheetParent()) {
    parent->endSheet(sheet);
    return;
  }
  if (sheet->widget_) sheet->widget_->hide();
}

NSApplication* NSApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()) ? NSApplication::sharedApplication() : nullptr; }

}  // namespace mw

#include "AppKit/NSApplication.hpp"

#include <QApplication>
#include <QWidget>

namespace mw {

NSApplication* NSApplication::sharedApplication() {
  static NSApplication app;
  return &app;
}

void NSApplication::endSheet(std::shared_ptr<NSWindow> sheet) {
  if (sheet && sheet->nativeWidget()) sheet->nativeWidget()->hide();
}

NSApplication* NSApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()) ? NSApplication::sharedApplication() : nullptr; }

}  // namespace mw

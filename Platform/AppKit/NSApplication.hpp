// The application object, on the QApplication. Main thread. Unlike the platform it runs no event
// loop of its own and only ends sheets; NSApp() is empty until a QApplication exists.
#pragma once
#include <memory>

#include "AppKit/NSWindow.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

class MW_PLATFORM_EXPORT NSApplication {
 public:
  static NSApplication* sharedApplication();
  // Ends a sheet: one with a parent is ended by that parent, one without is hidden.
  void endSheet(std::shared_ptr<NSWindow> sheet);
};

// The shared application, or nullptr when no QApplication exists.
MW_PLATFORM_EXPORT NSApplication* NSApp();

}  // namespace mw

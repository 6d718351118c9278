// What a screen saver view stands on: the window that paints its layer tree and the root layer it
// paints. Main thread. Every view of the process is made with the one backing in use when its base
// initialiser runs: the platform's own (a window with the renderer RendererChoice picks, no window
// without a QGuiApplication, a plain CALayer) unless the program put another in its place first,
// to paint with another renderer, or to watch what the window paints (see ScreenSaverViewWindow's
// softwareFrameDrawn).
#pragma once
#include <memory>

#include "AppKit/CALayer.hpp"
#include "Foundation/PlatformExport.hpp"

namespace mw {

class ScreenSaverViewWindow;

class MW_PLATFORM_EXPORT ScreenSaverViewBacking {
 public:
  virtual ~ScreenSaverViewBacking() = default;
  // The window of a new view, or nullptr when none can be made: the view's base initialiser then
  // answers false.
  virtual std::unique_ptr<ScreenSaverViewWindow> makeWindow();
  // The root layer of a view that wants one, or nullptr: the view then has none.
  virtual std::shared_ptr<CALayer> makeLayer();

  static ScreenSaverViewBacking& current();
  // Views made from now on stand on this backing; nullptr gives the platform's back.
  static void use(std::shared_ptr<ScreenSaverViewBacking> backing);
};

}  // namespace mw

#include "Testing/PlatformTesting.hpp"

#include "AppKit/NSView.hpp"
#include "ScreenSaver/ScreenSaverView.hpp"

namespace mw {

void PlatformTesting::forceRenderer(std::optional<ViewRenderer> renderer) { RendererChoice::forced_ = renderer; }

void PlatformTesting::failNextViewInit() { ScreenSaverView::failNextInit_ = true; }

void PlatformTesting::refuseLayers(bool refuse) { NSView::refusesLayers_ = refuse; }

void PlatformTesting::keepLastPaintedImage(ScreenSaverViewWindow& window, bool keeps) { window.keepsLastImage_ = keeps; }

const QImage& PlatformTesting::lastPaintedImage(const ScreenSaverViewWindow& window) { return window.lastImage_; }

}  // namespace mw

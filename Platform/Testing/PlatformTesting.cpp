#include "Testing/PlatformTesting.hpp"

#include "AVFoundation/PlayerLoadGate.hpp"
#include "AppKit/NSOpenPanel.hpp"
#include "AppKit/NSView.hpp"
#include "Foundation/NSClassRegistry.hpp"
#include "Foundation/NSFileManager.hpp"
#include "ScreenSaver/ScreenSaverView.hpp"

namespace mw {

void PlatformTesting::forceRenderer(std::optional<ViewRenderer> renderer) { RendererChoice::forced_ = renderer; }

void PlatformTesting::failNextViewInit() { ScreenSaverView::failNextInit_ = true; }

void PlatformTesting::refuseLayers(bool refuse) { NSView::refusesLayers_ = refuse; }

void PlatformTesting::keepLastPaintedImage(ScreenSaverViewWindow& window, bool keeps) { window.keepsLastImage_ = keeps; }

const QImage& PlatformTesting::lastPaintedImage(const ScreenSaverViewWindow& window) { return window.lastImage_; }

void PlatformTesting::replaceDefaultFileManager(std::shared_ptr<NSFileManager> manager) {
  NSFileManager::replaceDefaultManager(std::move(manager));
}

void PlatformTesting::setClassBundlePath(const std::string& className, const std::string& bundlePath) {
  NSClassRegistry::replaceBundlePath(className, bundlePath);
}

QFileDialog* PlatformTesting::runningOpenPanelDialog() { return NSOpenPanel::runningDialog(); }

void PlatformTesting::holdPlayerLoads(bool hold) { PlayerLoadGate::setHeld(hold); }

}  // namespace mw

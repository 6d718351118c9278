/*
 * Turns test switches into state that the platform reads later. The view switches are fields of
 * one backing, put in place when the first of them is turned, which then makes each view's window
 * and layer. Its windows are picture-keeping ones, which the calls that keep and read pictures
 * need, so a view switch has to come before the view is made. The other setters hold nothing here
 * and pass their value on.
 */
#include "Testing/PlatformTesting.hpp"

#include <QApplication>
#include <QFileDialog>
#include <stdexcept>
#include <utility>

#include "AVFoundation/DecoderThreadChoice.hpp"
#include "AVFoundation/LoopingTimelinePlan.hpp"
#include "AVFoundation/PlayerLoadGate.hpp"
#include "AppKit/OpaquePixels.hpp"
#include "Foundation/NSClassRegistry.hpp"
#include "Foundation/NSFileManager.hpp"
#include "ScreenSaver/ScreenSaverViewBacking.hpp"

namespace mw {

namespace {

// The platform's backing, with the view switches on top.
class SwitchedViewBacking : public ScreenSaverViewBacking {
 public:
  std::optional<ViewRenderer> renderer;
  bool failNextWindow = false;
  bool refusesLayers = false;

  std::unique_ptr<ScreenSaverViewWindow> makeWindow() override {
    // The exchange clears the flag as it reads it, so one request fails one window and the next is
    // made normally.
    if (std::exchange(failNextWindow, false)) return nullptr;
    if (!qGuiApp) return nullptr;
    return std::make_unique<PictureKeepingWindow>(renderer ? *renderer : RendererChoice::chosen());
  }
  std::shared_ptr<CALayer> makeLayer() override {
    return refusesLayers ? nullptr : ScreenSaverViewBacking::makeLayer();
  }
};

// The static's initialiser runs on the first call only, so the backing is installed once and later
// switches change that same object.
SwitchedViewBacking& switchedBacking() {
  static const auto backing = [] {
    auto made = std::make_shared<SwitchedViewBacking>();
    ScreenSaverViewBacking::use(made);
    return made;
  }();
  return *backing;
}

class FixedPasses : public LoopingTimelinePlan {
 public:
  explicit FixedPasses(int passes) : passes_(passes) {}
  // The argument is ignored: with passes_ at 3, the answer is 3 whatever is asked.
  int passesFor(double) const override { return passes_; }

 private:
  int passes_;
};

// The pointer form of dynamic_cast gives null for another kind of window, which allows an error
// that says what to do.
PictureKeepingWindow& keepingWindow(const ScreenSaverViewWindow& window) {
  auto* keeping = dynamic_cast<const PictureKeepingWindow*>(&window);
  if (!keeping)
    throw std::logic_error("this window keeps no pictures: make the view after a view switch, or a PictureKeepingWindow");
  return const_cast<PictureKeepingWindow&>(*keeping);
}

}  // namespace

void PictureKeepingWindow::softwareFrameDrawn(const QImage& image) {
  if (!keeps_) return;
  // A deep copy, because the caller presents the image afterwards with its alpha as drawn;
  // makeOpaque must change only the copy.
  last_ = image.copy();
  makeOpaque(last_);
}

void PlatformTesting::forceRenderer(std::optional<ViewRenderer> renderer) { switchedBacking().renderer = renderer; }

void PlatformTesting::failNextViewInit() { switchedBacking().failNextWindow = true; }

void PlatformTesting::refuseLayers(bool refuse) { switchedBacking().refusesLayers = refuse; }

void PlatformTesting::keepLastPaintedImage(ScreenSaverViewWindow& window, bool keeps) {
  keepingWindow(window).setKeepsPictures(keeps);
}

// The reference is to the window's own member: the next kept picture replaces what it shows, and
// it is a null image before the first.
const QImage& PlatformTesting::lastPaintedImage(const ScreenSaverViewWindow& window) {
  return keepingWindow(window).lastPicture();
}

void PlatformTesting::replaceDefaultFileManager(std::shared_ptr<NSFileManager> manager) {
  NSFileManager::setDefaultManager(std::move(manager));
}

void PlatformTesting::setClassBundlePath(const std::string& className, const std::string& bundlePath) {
  NSClassRegistry::setBundlePath(className, bundlePath);
}

QFileDialog* PlatformTesting::runningOpenPanelDialog() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QFileDialog*>(window); dialog && dialog->objectName() == "openPanel") return dialog;
  }
  return nullptr;
}

void PlatformTesting::forceTimelinePasses(std::optional<int> passes) {
  // Zero or a negative count acts like nullopt and passes nullptr.
  LoopingTimelinePlan::use(passes && *passes > 0 ? std::make_shared<const FixedPasses>(*passes) : nullptr);
}

void PlatformTesting::holdPlayerLoads(bool hold) { PlayerLoadGate::setHeld(hold); }

void PlatformTesting::forceDecoderThreads(int threads) { DecoderThreadChoice::fixCount(threads); }

}  // namespace mw

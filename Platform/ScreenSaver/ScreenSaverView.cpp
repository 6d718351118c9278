#include "ScreenSaver/ScreenSaverView.hpp"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include "AppKit/NSWindow.hpp"

namespace mw {

namespace detail {
bool hasApplicationObject() { return QCoreApplication::instance() != nullptr; }
}  // namespace detail

namespace {
bool& failNextInit() {
  static bool fail = false;
  return fail;
}
}  // namespace

struct ScreenSaverView::Impl {
  std::function<void(double)> presentedFrameHandler;
};

ScreenSaverView::ScreenSaverView() : impl_(std::make_unique<Impl>()) {}
ScreenSaverView::~ScreenSaverView() = default;

void ScreenSaverView::failNextInitForTesting() { failNextInit() = true; }

bool ScreenSaverView::initWithFrame(NSRect frame, bool isPreview) {
  if (std::exchange(failNextInit(), false)) return false;
  preview_ = isPreview;
  setFrame(frame);
  return true;
}

bool ScreenSaverView::initWithCoder(const NSCoder& coder) {
  NSRect frame = NSMakeRect(coder.decodeDoubleForKey(kFrameX), coder.decodeDoubleForKey(kFrameY),
                            coder.decodeDoubleForKey(kFrameWidth), coder.decodeDoubleForKey(kFrameHeight));
  return initWithFrame(frame, coder.decodeBoolForKey(kIsPreview));
}

void ScreenSaverView::startAnimation() { animating_ = true; }
void ScreenSaverView::stopAnimation() { animating_ = false; }
void ScreenSaverView::animateOneFrame() {}
bool ScreenSaverView::hasConfigureSheet() { return false; }
std::shared_ptr<NSWindow> ScreenSaverView::configureSheet() { return nullptr; }
void ScreenSaverView::setWantsLayer(bool wants) { NSView::setWantsLayer(wants); }
QWindow* ScreenSaverView::viewWindow() const { return nullptr; }
void ScreenSaverView::setPresentedFrameHandler(std::function<void(double)> handler) {
  impl_->presentedFrameHandler = std::move(handler);
}
QWidget* ScreenSaverView::createNativeWidget() { return new QWidget(); }
void ScreenSaverView::frameSizeChanged() {}

const ScreenSaverViewFactory* screenSaverViewFactoryNamed(const std::string& className) {
  auto* cls = NSClassRegistry::classNamed(className);
  return cls ? cls->factoryAs<ScreenSaverViewFactory>() : nullptr;
}

}  // namespace mw

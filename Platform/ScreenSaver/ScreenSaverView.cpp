/*
 * Ties a view to the window that paints its layer tree and keeps their sizes in step in both
 * directions. One of the two initialisers has to succeed before there is a window; until then the
 * methods that need one do nothing or return an empty result. The window calls back into the view
 * through handlers that hold a bare pointer to it, so the destructor takes them out again. A
 * lookup by class name gives the registered factory.
 */
#include "ScreenSaver/ScreenSaverView.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cmath>

#include "AppKit/NSWindow.hpp"
#include "ScreenSaver/ScreenSaverViewBacking.hpp"
#include "ScreenSaver/ScreenSaverViewWindow.hpp"

namespace mw {

namespace detail {
// deleteOnMainThread asks this first: with no application object it deletes on the calling thread
// instead of queueing.
bool hasApplicationObject() { return QCoreApplication::instance() != nullptr; }
}  // namespace detail

namespace {
// Rounds to whole pixels and never goes below 1 x 1: 799.6 gives 800, while 0.4, a negative size,
// NaN or infinity gives 1.
QSize pixelSize(NSSize size) {
  auto dim = [](double v) { return std::isfinite(v) && v >= 1 ? static_cast<int>(std::lround(v)) : 1; };
  return QSize(dim(size.width), dim(size.height));
}
}  // namespace

struct ScreenSaverView::Impl {
  // A container widget made by createNativeWidget owns the window from then on; until then the
  // view does.
  QPointer<ScreenSaverViewWindow> window;
  bool windowOwnedByContainer = false;
  std::function<void(double)> presentedFrameHandler;
};

ScreenSaverView::ScreenSaverView() : impl_(std::make_unique<Impl>()) {}

ScreenSaverView::~ScreenSaverView() {
  if (impl_->window) {
    // Layers free what they hold of the window's GL context while it is still there.
    impl_->window->setRootLayer(nullptr);
    // A container may keep the window alive after the view, and both handlers capture this view.
    impl_->window->setResizeHandler(nullptr);
    impl_->window->setPresentedFrameHandler(nullptr);
    if (!impl_->windowOwnedByContainer) delete impl_->window.data();
  }
}

bool ScreenSaverView::initWithFrame(NSRect frame, bool isPreview) {
  auto* window = ScreenSaverViewBacking::current().makeWindow().release();
  if (!window) return false;
  preview_ = isPreview;
  impl_->window = window;
  // Sized before the resize handler is set, so this first resize does not call back into the view.
  window->resize(pixelSize(frame.size));
  // The window's size is the view's: a resize from the host or a foreign parent window
  // resizes the view, and through the autoresizing masks its layers.
  window->setResizeHandler([this](QSize size) {
    NSSize now = this->frame().size;
    // Compared in whole pixels, which ends the round trip with frameSizeChanged and keeps
    // fractions: a frame 800.4 wide stays so when the window reports 800.
    if (pixelSize(now) != size) setFrameSize(NSSize{static_cast<double>(size.width()), static_cast<double>(size.height())});
  });
  window->setPresentedFrameHandler([this](double position) {
    // Looked up at each frame, so a handler set or replaced later takes effect without touching
    // the window.
    if (impl_->presentedFrameHandler) impl_->presentedFrameHandler(position);
  });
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

void ScreenSaverView::setWantsLayer(bool wants) {
  NSView::setWantsLayer(wants);
  if (impl_->window) impl_->window->setRootLayer(wants ? layer() : nullptr);
}

QWindow* ScreenSaverView::viewWindow() const { return impl_->window.data(); }

void ScreenSaverView::setPresentedFrameHandler(std::function<void(double)> handler) {
  impl_->presentedFrameHandler = std::move(handler);
}

std::shared_ptr<CALayer> ScreenSaverView::makeBackingLayer() { return ScreenSaverViewBacking::current().makeLayer(); }

QWidget* ScreenSaverView::createNativeWidget() {
  if (!impl_->window) return new QWidget();
  // From here the destructor must not delete the window, or it would be deleted twice.
  impl_->windowOwnedByContainer = true;
  return QWidget::createWindowContainer(impl_->window.data());
}

void ScreenSaverView::frameSizeChanged() {
  if (!impl_->window) return;
  QSize size = pixelSize(frame().size);
  if (impl_->window->size() != size) impl_->window->resize(size);
}

const ScreenSaverViewFactory* screenSaverViewFactoryNamed(const std::string& className) {
  auto* cls = NSClassRegistry::classNamed(className);
  return cls ? cls->factoryAs<ScreenSaverViewFactory>() : nullptr;
}

}  // namespace mw

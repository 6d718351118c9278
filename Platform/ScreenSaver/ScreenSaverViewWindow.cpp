#include "ScreenSaver/ScreenSaverViewWindow.hpp"

#include <QColor>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QImage>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>

#include "AppKit/OpaquePixels.hpp"
#include "Foundation/NSLog.hpp"
#include "ScreenSaver/SoftwareFrameImage.hpp"
#include "ScreenSaver/WaylandSurfaceBuffers.hpp"

namespace mw {

namespace {

QColor colourOf(const std::optional<CGColor>& c) {
  if (!c) return Qt::black;
  return QColor::fromRgbF(static_cast<float>(c->red), static_cast<float>(c->green), static_cast<float>(c->blue), 1.0f);
}

// What a layer tree is drawn into by the software renderer: the whole image.
CALayerRenderTarget softwareTarget(QImage& image, double devicePixelRatio, std::vector<double>* presented,
                                   bool offscreen) {
  CALayerRenderTarget target;
  target.kind = CALayerRenderTarget::Kind::Software;
  target.image = &image;
  target.targetWidth = image.width();
  target.targetHeight = image.height();
  target.devicePixelRatio = devicePixelRatio;
  target.presentedFrames = presented;
  target.offscreen = offscreen;
  return target;
}

NSRect wholeOf(int width, int height) { return NSRect{{0, 0}, {static_cast<double>(width), static_cast<double>(height)}}; }

}  // namespace

ScreenSaverViewWindow::ScreenSaverViewWindow(Renderer renderer) : renderer_(renderer) {
  // The size signals come for every change, also while the window is not shown (when no resize
  // event is sent).
  auto sizeChanged = [this] {
    if (resizeHandler_) resizeHandler_(size());
    requestUpdate();
  };
  connect(this, &QWindow::widthChanged, this, sizeChanged);
  connect(this, &QWindow::heightChanged, this, sizeChanged);
  if (renderer_ == Renderer::OpenGL) {
    setSurfaceType(QSurface::OpenGLSurface);
    gl_ = std::make_unique<QOpenGLContext>();
    gl_->setFormat(requestedFormat());
    if (!gl_->create()) {
      gl_.reset();
      renderer_ = Renderer::Software;
    }
  }
  if (renderer_ == Renderer::Software) {
    setSurfaceType(QSurface::RasterSurface);
    store_ = std::make_unique<QBackingStore>(this);
  }
}

ScreenSaverViewWindow::~ScreenSaverViewWindow() { setRootLayer(nullptr); }

bool ScreenSaverViewWindow::makeGLCurrent() {
  if (!gl_) return false;
  if (!handle()) create();
  bool current = gl_->makeCurrent(this);
  if (current) RendererChoice::keepGLDriverLoaded();
  return current;
}

void ScreenSaverViewWindow::setRootLayer(const std::shared_ptr<CALayer>& root) {
  auto old = root_.lock();
  if (old == root) return;
  if (old) {
    bool current = renderer_ == Renderer::OpenGL && makeGLCurrent();
    old->setDisplayRequestHandler(nullptr);
    old->renderTargetChanged(CALayerRenderTarget::Kind::None, nullptr);
    if (current) gl_->doneCurrent();
  }
  root_ = root;
  if (!root) return;
  QPointer<ScreenSaverViewWindow> self(this);
  root->setDisplayRequestHandler([self] {
    if (self) self->requestFramePaint();
  });
  if (renderer_ == Renderer::OpenGL) {
    if (makeGLCurrent()) {
      root->renderTargetChanged(CALayerRenderTarget::Kind::OpenGL, gl_.get());
      gl_->doneCurrent();
    }
  } else {
    root->renderTargetChanged(CALayerRenderTarget::Kind::Software, nullptr);
  }
  requestUpdate();
}

void ScreenSaverViewWindow::requestFramePaint() {
  // On Wayland an update request waits for the compositor's frame callback, which a compositor
  // that repaints on its own clock (weston) sends a repaint later than the frame was committed:
  // paint, commit and wait then take longer than a frame of 30 fps, and every third frame or so
  // was never shown. On a busy machine an OpenGL preview (a subsurface under weston) waited for a
  // callback that never came and showed no frame at all. A frame is painted at once instead (a
  // software frame into a free buffer; an OpenGL swap waits a bounded time for the compositor); a
  // paint already posted takes the newest frame.
  if (presentingStopped_) return;
  if (!QGuiApplication::platformName().startsWith("wayland")) {
    requestUpdate();
    return;
  }
  if (framePaintPosted_) return;
  framePaintPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        framePaintPosted_ = false;
        paint();
      },
      Qt::QueuedConnection);
}

bool ScreenSaverViewWindow::event(QEvent* event) {
  if (event->type() == QEvent::UpdateRequest) {
    paintOrSettle();
    return true;
  }
  // Qt destroys the window's wl_surface when the window is hidden and when its platform window
  // goes: the buffers that surface held go with it.
  const bool surfaceGoes = event->type() == QEvent::Hide ||
                           (event->type() == QEvent::PlatformSurface &&
                            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed);
  if (surfaceGoes && ownBuffers_) ownBuffers_->forgetSurface();
  return QWindow::event(event);
}

void ScreenSaverViewWindow::exposeEvent(QExposeEvent*) {
  // Qt exposes a window again when a frame callback comes after it had given up waiting for it.
  if (isExposed()) paintOrSettle();
}

void ScreenSaverViewWindow::paintOrSettle() {
  if (presentingStopped_)
    presentingSettled_ = true;
  else
    paint();
}

void ScreenSaverViewWindow::stopPresenting() {
  if (presentingStopped_) return;
  presentingStopped_ = true;
  if (!QGuiApplication::platformName().startsWith("wayland") || !handle() || !isVisible()) {
    presentingSettled_ = true;
    return;
  }
  requestUpdate();
}

void ScreenSaverViewWindow::resizeEvent(QResizeEvent* event) {
  if (store_) store_->resize(event->size());
  requestUpdate();
}

void ScreenSaverViewWindow::paint() {
  if (!isExposed() || presentingStopped_) return;
  auto root = root_.lock();
  if (!root) return;
  std::vector<double> presented;
  if (renderer_ == Renderer::OpenGL) {
    if (!paintOpenGL(*root, presented)) return;
  } else {
    paintSoftware(*root, presented);
  }
  ++paints_;
  root->didPresent();
  if (presentedHandler_)
    for (double position : presented) presentedHandler_(position);
}

void ScreenSaverViewWindow::paintSoftware(CALayer& root, std::vector<double>& presented) {
  const QRect area(QPoint(0, 0), size());
  if (area.isEmpty()) return;
  if (QImage* own = ownBufferFrame()) {
    drawSoftware(root, *own, presented);
    ownBuffers_->present();
    if (!ownBuffersAnnounced_) {
      ownBuffersAnnounced_ = true;
      const QScreen* display = screen();
      NSLog("saverhost: the view on \"%@\" hands its frames to the compositor in buffers of its own",
            display ? display->name().toStdString() : std::string());
    }
    return;
  }
  if (store_->size() != size()) store_->resize(size());
  store_->beginPaint(area);
  SoftwareFrameImage frame(store_->paintDevice(), size() * devicePixelRatio(), showsNoAlpha());
  drawSoftware(root, frame.image(), presented);
  frame.finish(area);
  store_->endPaint();
  store_->flush(area);
}

void ScreenSaverViewWindow::drawSoftware(CALayer& root, QImage& image, std::vector<double>& presented) {
  const CALayerRenderTarget target = softwareTarget(image, devicePixelRatio(), &presented, false);
  const NSRect whole = wholeOf(image.width(), image.height());
  if (!root.coversTarget(target, whole)) image.fill(colourOf(root.backgroundColor()));
  root.render(target, whole);
  softwareFrameDrawn(image);
}

void ScreenSaverViewWindow::softwareFrameDrawn(const QImage&) {}

// Only a full-screen window: a smaller one shows the compositor's decorations, which Qt draws
// into the backing store's buffer; a preview is a subsurface whose parent commits it.
QImage* ScreenSaverViewWindow::ownBufferFrame() {
  if (!(windowStates() & Qt::WindowFullScreen) || parent() || ownBuffersRefused_) return nullptr;
  if (!ownBuffers_) {
    ownBuffers_ = WaylandSurfaceBuffers::create();
    ownBuffersRefused_ = !ownBuffers_;
    if (!ownBuffers_) return nullptr;
  }
  return ownBuffers_->beginFrame(this);
}

bool ScreenSaverViewWindow::showsNoAlpha() const {
  if (format().hasAlpha()) return false;
  const QScreen* display = screen();
  return display && display->depth() <= 24;
}

bool ScreenSaverViewWindow::paintOpenGL(CALayer& root, std::vector<double>& presented) {
  if (!makeGLCurrent()) return false;
  const int width = static_cast<int>(size().width() * devicePixelRatio());
  const int height = static_cast<int>(size().height() * devicePixelRatio());
  drawOpenGL(root, gl_->defaultFramebufferObject(), width, height, &presented, false);
  gl_->swapBuffers(this);
  return true;
}

QImage ScreenSaverViewWindow::grabContent() {
  auto root = root_.lock();
  if (!root || size().isEmpty()) return {};
  const int width = static_cast<int>(size().width() * devicePixelRatio());
  const int height = static_cast<int>(size().height() * devicePixelRatio());
  if (renderer_ == Renderer::Software) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colourOf(root->backgroundColor()));
    root->render(softwareTarget(image, 1.0, nullptr, true), wholeOf(width, height));
    makeOpaque(image);
    return image;
  }
  if (!makeGLCurrent()) return {};
  QOpenGLFramebufferObject fbo(width, height);
  drawOpenGL(*root, fbo.handle(), width, height, nullptr, true);
  QImage image = fbo.toImage();
  gl_->functions()->glBindFramebuffer(GL_FRAMEBUFFER, gl_->defaultFramebufferObject());
  return image.convertToFormat(QImage::Format_RGB32);
}

void ScreenSaverViewWindow::drawOpenGL(CALayer& root, unsigned framebuffer, int width, int height,
                                       std::vector<double>* presented, bool offscreen) {
  auto* f = gl_->functions();
  f->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  f->glViewport(0, 0, width, height);
  QColor bg = colourOf(root.backgroundColor());
  f->glClearColor(bg.redF(), bg.greenF(), bg.blueF(), 1.0f);
  f->glClear(GL_COLOR_BUFFER_BIT);
  CALayerRenderTarget target;
  target.kind = CALayerRenderTarget::Kind::OpenGL;
  target.glContext = gl_.get();
  target.framebuffer = framebuffer;
  target.targetWidth = width;
  target.targetHeight = height;
  target.devicePixelRatio = devicePixelRatio();
  target.presentedFrames = presented;
  target.offscreen = offscreen;
  root.render(target, wholeOf(width, height));
}

}  // namespace mw

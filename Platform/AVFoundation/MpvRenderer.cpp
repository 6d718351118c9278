#include "AVFoundation/MpvRenderer.hpp"

#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <cmath>
#include <cstdint>

#include "AVFoundation/MpvCore.hpp"
#include "AppKit/OpaquePixels.hpp"
#include "Foundation/Dispatch.hpp"

namespace mw {

namespace {

void* glProcAddress(void*, const char* name) {
  QOpenGLContext* current = QOpenGLContext::currentContext();
  return current ? reinterpret_cast<void*>(current->getProcAddress(name)) : nullptr;
}

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};

PixelRect clipped(const NSRect& rect, int width, int height) {
  int x0 = std::max(0, static_cast<int>(std::lround(rect.origin.x)));
  int y0 = std::max(0, static_cast<int>(std::lround(rect.origin.y)));
  int x1 = std::min(width, static_cast<int>(std::lround(rect.origin.x + rect.size.width)));
  int y1 = std::min(height, static_cast<int>(std::lround(rect.origin.y + rect.size.height)));
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// Makes the GL context current for the duration, on an offscreen surface when it was not.
class ScopedCurrent {
 public:
  explicit ScopedCurrent(QOpenGLContext* context) {
    if (!context || QOpenGLContext::currentContext() == context) return;
    surface_ = std::make_unique<QOffscreenSurface>(nullptr);
    surface_->setFormat(context->format());
    surface_->create();
    context->makeCurrent(surface_.get());
    context_ = context;
  }
  ~ScopedCurrent() {
    if (context_) context_->doneCurrent();
  }

 private:
  QOpenGLContext* context_ = nullptr;
  std::unique_ptr<QOffscreenSurface> surface_;
};

}  // namespace

std::shared_ptr<MpvRenderer> MpvRenderer::create(std::shared_ptr<MpvCore> core, CALayerRenderTarget::Kind kind,
                                                 QOpenGLContext* glContext, std::function<void()> newFrameReady) {
  if (!core) return nullptr;
  if (kind == CALayerRenderTarget::Kind::OpenGL && !glContext) return nullptr;
  std::shared_ptr<MpvRenderer> renderer(new MpvRenderer());
  renderer->core_ = std::move(core);
  renderer->kind_ = kind;
  renderer->glContext_ = glContext;
  renderer->newFrameReady_ = std::move(newFrameReady);

  int advanced = 0;
  mpv_render_context* context = nullptr;
  if (kind == CALayerRenderTarget::Kind::OpenGL) {
    ScopedCurrent current(glContext);
    mpv_opengl_init_params gl{&glProcAddress, nullptr};
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&context, renderer->core_->handle(), params) < 0) return nullptr;
  } else {
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&context, renderer->core_->handle(), params) < 0) return nullptr;
  }
  renderer->context_ = context;
  renderer->callbackTarget_ = std::make_unique<std::weak_ptr<MpvRenderer>>(renderer);
  mpv_render_context_set_update_callback(context, &MpvRenderer::onUpdate, renderer->callbackTarget_.get());
  renderer->core_->setRendererAttached(true, kind == CALayerRenderTarget::Kind::OpenGL);
  return renderer;
}

MpvRenderer::~MpvRenderer() {
  if (!context_) return;
  // Clearing the callback waits for a running one, so none runs after this.
  mpv_render_context_set_update_callback(context_, nullptr, nullptr);
  ScopedCurrent current(kind_ == CALayerRenderTarget::Kind::OpenGL ? glContext_ : nullptr);
  fbo_.reset();
  mpv_render_context_free(context_);
  context_ = nullptr;
  core_->setRendererAttached(false, false);
}

// Any thread, from inside mpv: never call into mpv here.
void MpvRenderer::onUpdate(void* context) {
  std::weak_ptr<MpvRenderer> target = *static_cast<std::weak_ptr<MpvRenderer>*>(context);
  DispatchQueue::main().async([target] {
    if (auto renderer = target.lock()) renderer->drainUpdate();
  });
}

void MpvRenderer::drainUpdate() {
  if (!context_) return;
  uint64_t flags = mpv_render_context_update(context_);
  if (flags & MPV_RENDER_UPDATE_FRAME) {
    newFrame_ = true;
    if (newFrameReady_) newFrameReady_();
  }
}

bool MpvRenderer::render(const CALayerRenderTarget& target, const NSRect& rect) {
  if (!context_ || target.kind != kind_) return false;
  if (!newFrame_ && !hasFrame_) return false;  // nothing to show yet: the background stays
  const bool fresh = takeFrame(target.offscreen);
  if (kind_ == CALayerRenderTarget::Kind::Software) {
    if (!target.image) return false;
    renderSoftware(*target.image, rect);
  } else {
    renderOpenGL(target, rect);
  }
  return fresh;
}

bool MpvRenderer::takeFrame(bool offscreen) {
  bool fresh = newFrame_;
  if (fresh) {
    // mpv also announces a redraw of the frame already shown (after a change of scaling, say):
    // that is not a new frame.
    mpv_render_frame_info info{};
    mpv_render_param query = {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
    if (mpv_render_context_get_info(context_, query) >= 0) {
      fresh = (info.flags & MPV_RENDER_FRAME_INFO_PRESENT) && !(info.flags & MPV_RENDER_FRAME_INFO_REDRAW);
      if (fresh && !offscreen) {
        lastTargetTime_ = info.target_time;
        lastTakenAt_ = mpv_get_time_us(core_->handle());
      }
    }
  }
  hasFrame_ = true;
  // Drawn offscreen, the frame is still new to the next paint on screen, which presents it.
  if (offscreen) return false;
  newFrame_ = false;
  return fresh;
}

void MpvRenderer::renderSoftware(QImage& image, const NSRect& rect) {
  PixelRect r = clipped(rect, image.width(), image.height());
  if (r.w <= 0 || r.h <= 0) return;
  int size[2] = {r.w, r.h};
  size_t stride = static_cast<size_t>(image.bytesPerLine());
  uchar* pixels = image.bits() + static_cast<size_t>(r.y) * stride + static_cast<size_t>(r.x) * 4;
  // Format_RGB32 is mpv's "bgr0" byte for byte, and so is a premultiplied image whose alpha
  // byte is then made opaque (a Wayland window's image has alpha, whatever it shows): draw
  // straight into the window's image when its rows are whole pixels apart.
  const bool withAlpha = image.format() == QImage::Format_ARGB32_Premultiplied;
  const bool direct = (image.format() == QImage::Format_RGB32 || withAlpha) && stride % 4 == 0 &&
                      reinterpret_cast<uintptr_t>(pixels) % 4 == 0;
  if (!direct) {
    // One buffer kept from frame to frame, then painted into place.
    if (frame_.width() != r.w || frame_.height() != r.h) frame_ = QImage(r.w, r.h, QImage::Format_RGB32);
    stride = static_cast<size_t>(frame_.bytesPerLine());
    pixels = frame_.bits();
  }
  int block = 0;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_SW_SIZE, size},
      {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
      {MPV_RENDER_PARAM_SW_STRIDE, &stride},
      {MPV_RENDER_PARAM_SW_POINTER, pixels},
      {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context_render(context_, params);
  // mpv leaves the padding byte undefined: drawn straight into an image with alpha, it is the
  // alpha the screen shows; painted from the buffer, the target may show it too.
  if (direct && withAlpha) makePixelsOpaque(pixels, stride, r.w, r.h);
  if (!direct) {
    makeOpaque(frame_);
    QPainter painter(&image);
    painter.drawImage(r.x, r.y, frame_);
  }
}

void MpvRenderer::renderOpenGL(const CALayerRenderTarget& target, const NSRect& rect) {
  PixelRect r = clipped(rect, target.targetWidth, target.targetHeight);
  if (r.w <= 0 || r.h <= 0) return;
  if (r.x == 0 && r.y == 0 && r.w == target.targetWidth && r.h == target.targetHeight) {
    renderIntoFramebuffer(target.framebuffer, r.w, r.h, true);
    return;
  }
  // A layer that covers part of the window: draw into a framebuffer of its size, then copy it
  // into its place (GL's origin is at the bottom left).
  if (!fbo_ || fbo_->width() != r.w || fbo_->height() != r.h)
    fbo_ = std::make_unique<QOpenGLFramebufferObject>(r.w, r.h);
  renderIntoFramebuffer(fbo_->handle(), r.w, r.h, false);
  auto* gl = QOpenGLContext::currentContext()->extraFunctions();
  gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_->handle());
  gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.framebuffer);
  int top = target.targetHeight - r.y;
  gl->glBlitFramebuffer(0, r.h, r.w, 0, r.x, top - r.h, r.x + r.w, top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
}

void MpvRenderer::renderIntoFramebuffer(unsigned framebuffer, int width, int height, bool flipY) {
  mpv_opengl_fbo fbo{static_cast<int>(framebuffer), width, height, 0};
  int flip = flipY ? 1 : 0;
  int block = 0;
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
      {MPV_RENDER_PARAM_FLIP_Y, &flip},
      {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
      {MPV_RENDER_PARAM_INVALID, nullptr},
  };
  mpv_render_context_render(context_, params);
}

bool MpvRenderer::drawsWholeSoftwareTarget(const CALayerRenderTarget& target, const NSRect& rect) const {
  if (!context_ || kind_ != CALayerRenderTarget::Kind::Software || target.kind != kind_ || !target.image) return false;
  if (!newFrame_ && !hasFrame_) return false;
  PixelRect r = clipped(rect, target.image->width(), target.image->height());
  return r.x == 0 && r.y == 0 && r.w == target.image->width() && r.h == target.image->height();
}

void MpvRenderer::reportSwap() {
  if (context_) mpv_render_context_report_swap(context_);
}

}  // namespace mw

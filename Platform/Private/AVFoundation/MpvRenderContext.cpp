#include "AVFoundation/MpvRenderContext.hpp"

#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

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

// The context of each core that has one, main thread only. An entry's core lives as long as its
// context does, so no other core can have its address meanwhile.
std::vector<std::pair<const MpvCore*, std::weak_ptr<MpvRenderContext>>>& contexts() {
  static auto* all = new std::vector<std::pair<const MpvCore*, std::weak_ptr<MpvRenderContext>>>();
  return *all;
}

}  // namespace

std::shared_ptr<MpvRenderContext> MpvRenderContext::attach(const std::shared_ptr<MpvCore>& core,
                                                           CALayerRenderTarget::Kind kind, QOpenGLContext* glContext,
                                                           Viewer* viewer) {
  if (!core || kind == CALayerRenderTarget::Kind::None) return nullptr;
  if (kind == CALayerRenderTarget::Kind::OpenGL && !glContext) return nullptr;
  auto& all = contexts();
  std::erase_if(all, [](const auto& entry) { return entry.second.expired(); });
  for (const auto& [owner, weak] : all) {
    if (owner != core.get()) continue;
    auto existing = weak.lock();
    if (!existing || existing->kind_ != kind || kind == CALayerRenderTarget::Kind::OpenGL) return nullptr;
    existing->viewers_.push_back(viewer);
    return existing;
  }

  std::shared_ptr<MpvRenderContext> made(new MpvRenderContext());
  made->core_ = core;
  made->kind_ = kind;
  made->glContext_ = glContext;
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
    if (mpv_render_context_create(&context, core->handle(), params) < 0) return nullptr;
  } else {
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&context, core->handle(), params) < 0) return nullptr;
  }
  made->context_ = context;
  made->callbackTarget_ = std::make_unique<std::weak_ptr<MpvRenderContext>>(made);
  mpv_render_context_set_update_callback(context, &MpvRenderContext::onUpdate, made->callbackTarget_.get());
  made->core_->setRendererAttached(true, kind == CALayerRenderTarget::Kind::OpenGL);
  made->viewers_.push_back(viewer);
  all.emplace_back(core.get(), made);
  return made;
}

MpvRenderContext::~MpvRenderContext() {
  if (!context_) return;
  // Clearing the callback waits for a running one, so none runs after this.
  mpv_render_context_set_update_callback(context_, nullptr, nullptr);
  ScopedCurrent current(kind_ == CALayerRenderTarget::Kind::OpenGL ? glContext_ : nullptr);
  fbo_.reset();
  mpv_render_context_free(context_);
  context_ = nullptr;
  core_->setRendererAttached(false, false);
}

void MpvRenderContext::detach(Viewer* viewer) {
  std::erase(viewers_, viewer);
  // The others need not wait for it any longer.
  reportSwapWhenAllPresented();
}

// Any thread, from inside mpv: never call into mpv here.
void MpvRenderContext::onUpdate(void* context) {
  std::weak_ptr<MpvRenderContext> target = *static_cast<std::weak_ptr<MpvRenderContext>*>(context);
  DispatchQueue::main().async([target] {
    if (auto renderer = target.lock()) renderer->drainUpdate();
  });
}

bool MpvRenderContext::wantsNewFrames(const Viewer& viewer) const {
  if (viewer.showsNewFrames && viewer.showsNewFrames()) return true;
  // A paused player's picture keeps still while another of the core plays; when none plays, each
  // takes what mpv still sends (its first frame, a redraw).
  return std::none_of(viewers_.begin(), viewers_.end(),
                      [](const Viewer* v) { return v->showsNewFrames && v->showsNewFrames(); });
}

void MpvRenderContext::drainUpdate() {
  if (!context_) return;
  uint64_t flags = mpv_render_context_update(context_);
  if (!(flags & MPV_RENDER_UPDATE_FRAME)) return;
  newFrame_ = true;
  const auto viewers = viewers_;
  for (Viewer* viewer : viewers)
    if (std::find(viewers_.begin(), viewers_.end(), viewer) != viewers_.end() && wantsNewFrames(*viewer) &&
        viewer->newFrameReady)
      viewer->newFrameReady();
}

void MpvRenderContext::takeFrame(Viewer& taker) {
  // mpv also announces a redraw of the frame already shown (after a change of scaling, say):
  // that is not a new frame. Whatever it hands over, the render below takes it.
  mpv_render_frame_info info{};
  mpv_render_param query = {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
  if (mpv_render_context_get_info(context_, query) < 0) return;
  if (!(info.flags & MPV_RENDER_FRAME_INFO_PRESENT)) return;
  newFrame_ = false;
  if (info.flags & MPV_RENDER_FRAME_INFO_REDRAW) return;
  ++frame_;
  targetTime_ = info.target_time;
  takenAt_ = mpv_get_time_us(core_->handle());
  // mpv hands over the next frame once the viewers that showed this one's predecessor (and the
  // one that takes it) have presented it; one that fell behind (its window unexposed, its player
  // paused) is not waited for until it keeps up again.
  for (Viewer* viewer : viewers_)
    viewer->awaited = wantsNewFrames(*viewer) && (viewer == &taker || viewer->drawn + 1 == frame_);
}

bool MpvRenderContext::drawable(const Viewer& viewer) const { return frame_ > 0 && frame_ >= viewer.drawFrom; }

bool MpvRenderContext::render(Viewer& viewer, const CALayerRenderTarget& target, const NSRect& rect) {
  if (!context_ || target.kind != kind_) return false;
  if (kind_ == CALayerRenderTarget::Kind::Software && !target.image) return false;
  takeFrame(viewer);
  if (!drawable(viewer)) return false;  // nothing to show yet: the background stays
  if (kind_ == CALayerRenderTarget::Kind::Software)
    renderSoftware(*target.image, rect);
  else
    renderOpenGL(target, rect);
  // Drawn offscreen, the frame is still new to the next paint on screen, which presents it.
  if (target.offscreen) return false;
  const bool fresh = viewer.drawn < frame_;
  viewer.drawn = frame_;
  // Placed once, by the first viewer that puts the frame on screen, for all of them.
  if (fresh && positionOf_ != frame_) placeFrame();
  return fresh;
}

bool MpvRenderContext::drawsWholeSoftwareTarget(const Viewer& viewer, const CALayerRenderTarget& target,
                                                const NSRect& rect) const {
  if (!context_ || kind_ != CALayerRenderTarget::Kind::Software || target.kind != kind_ || !target.image) return false;
  if (!drawable(viewer)) {
    // A frame about to be taken by the render draws the whole target too.
    mpv_render_frame_info info{};
    mpv_render_param query = {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
    if (mpv_render_context_get_info(context_, query) < 0) return false;
    if ((info.flags & MPV_RENDER_FRAME_INFO_PRESENT) == 0 || (info.flags & MPV_RENDER_FRAME_INFO_REDRAW) != 0)
      return false;
    if (frame_ + 1 < viewer.drawFrom) return false;
  }
  PixelRect r = clipped(rect, target.image->width(), target.image->height());
  return r.x == 0 && r.y == 0 && r.w == target.image->width() && r.h == target.image->height();
}

void MpvRenderContext::presented(Viewer& viewer) {
  if (viewer.drawn == frame_) reportSwapWhenAllPresented();
}

void MpvRenderContext::reportSwapWhenAllPresented() {
  if (!context_ || frame_ == 0 || swapReported_ >= frame_) return;
  for (const Viewer* viewer : viewers_)
    if (viewer->awaited && viewer->drawn < frame_) return;
  swapReported_ = frame_;
  mpv_render_context_report_swap(context_);
}

std::optional<double> MpvRenderContext::framePosition() const {
  if (frame_ == 0 || positionOf_ != frame_) return std::nullopt;
  return position_;
}

// Which frame is on screen is the tracker's to say (time-pos runs ahead of the picture); mpv's
// time-pos answers for a change the event thread has not seen yet. The clock is kept by every
// frame presented, the first too.
void MpvRenderContext::placeFrame() {
  positionOf_ = frame_;
  mpv_handle* handle = core_->handle();
  const auto presented = core_->frames().presented(targetTime_, takenAt_, [handle]() -> std::optional<double> {
    double pos = 0;
    if (mpv_get_property(handle, "time-pos", MPV_FORMAT_DOUBLE, &pos) < 0) return std::nullopt;
    return pos;
  });
  position_.reset();
  if (!presented) return;
  position_ = presented->clipPosition;
  core_->clockKeeping().framePresented(*presented);
}

void MpvRenderContext::renderSoftware(QImage& image, const NSRect& rect) {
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
    if (frame_image_.width() != r.w || frame_image_.height() != r.h)
      frame_image_ = QImage(r.w, r.h, QImage::Format_RGB32);
    stride = static_cast<size_t>(frame_image_.bytesPerLine());
    pixels = frame_image_.bits();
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
    makeOpaque(frame_image_);
    QPainter painter(&image);
    painter.drawImage(r.x, r.y, frame_image_);
  }
}

void MpvRenderContext::renderOpenGL(const CALayerRenderTarget& target, const NSRect& rect) {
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

void MpvRenderContext::renderIntoFramebuffer(unsigned framebuffer, int width, int height, bool flipY) {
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

}  // namespace mw

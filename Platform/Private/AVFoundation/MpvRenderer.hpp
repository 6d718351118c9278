// A layer's renderer: draws its core's frames into the layer's rectangle of the window's OpenGL
// framebuffer or software image, through the core's one render context (MpvRenderContext), which
// the renderers of every layer that shows the core's clip in software share. Main thread only;
// for OpenGL the window's context must be current in create, render and the destructor. Only a
// new frame asks for a repaint. Holds the context, and with it the core, so the render context is
// always freed before the core is destroyed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "AVFoundation/MpvRenderContext.hpp"
#include "AppKit/CALayer.hpp"

class QOpenGLContext;

namespace mw {

class MpvCore;

class MpvRenderer {
 public:
  // nullptr when mpv refuses the render context (no GL functions), or the core's context cannot
  // take another renderer (one of the other kind, or OpenGL). showsNewFrames tells whether the
  // layer's player plays (none given: it always does).
  static std::shared_ptr<MpvRenderer> create(std::shared_ptr<MpvCore> core, CALayerRenderTarget::Kind kind,
                                             QOpenGLContext* glContext, std::function<void()> newFrameReady,
                                             std::function<bool()> showsNewFrames = {});
  ~MpvRenderer();
  MpvRenderer(const MpvRenderer&) = delete;
  MpvRenderer& operator=(const MpvRenderer&) = delete;

  CALayerRenderTarget::Kind kind() const { return context_->kind(); }
  const std::shared_ptr<MpvCore>& core() const { return context_->core(); }
  // Draws the current frame into `rect` (device pixels) of the target. Answers true when the
  // frame drawn is one this renderer had not put on screen before; its display time
  // (mpv_get_time_us units) is then in lastTargetTime, and the moment it was taken from mpv in
  // lastTakenAt.
  bool render(const CALayerRenderTarget& target, const NSRect& rect) { return context_->render(viewer_, target, rect); }
  // Whether render, called now, writes every pixel of a software target: mpv fills what the
  // picture leaves uncovered with black, so only a rect short of the target leaves pixels alone.
  bool drawsWholeSoftwareTarget(const CALayerRenderTarget& target, const NSRect& rect) const {
    return context_->drawsWholeSoftwareTarget(viewer_, target, rect);
  }
  int64_t lastTargetTime() const { return context_->frameTargetTime(); }
  int64_t lastTakenAt() const { return context_->frameTakenAt(); }
  // The position in its clip of the frame drawn last, the same for every renderer that shows it.
  std::optional<double> presentedFramePosition() const { return context_->framePosition(); }
  // Tells the context the drawn picture reached the screen.
  void reportSwap() { context_->presented(viewer_); }
  // Forgets the frame drawn so far: nothing is drawn until the next new frame.
  void clear() { context_->clear(viewer_); }
  // Whether the render made last drew a frame of mpv's (a new one, or the last again).
  bool hasFrame() const { return context_->drawable(viewer_); }

 private:
  MpvRenderer() = default;
  std::shared_ptr<MpvRenderContext> context_;
  MpvRenderContext::Viewer viewer_;
};

}  // namespace mw

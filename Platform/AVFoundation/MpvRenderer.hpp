// One mpv render context on a player's core, drawing into a layer's rectangle of the window's
// OpenGL framebuffer or software image. Main thread only; for OpenGL the window's context must be
// current in create, render and the destructor (the destructor makes it current itself on an
// offscreen surface when it is not). mpv's update callback only posts to the main thread, where
// the context is asked what changed; only a new frame asks for a repaint. Holds the core, so the
// render context is always freed before the core is destroyed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include <QImage>

#include "AppKit/CALayer.hpp"

struct mpv_render_context;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace mw {

class MpvCore;

class MpvRenderer : public std::enable_shared_from_this<MpvRenderer> {
 public:
  // nullptr when mpv refuses the render context (another one exists, or no GL functions).
  static std::shared_ptr<MpvRenderer> create(std::shared_ptr<MpvCore> core, CALayerRenderTarget::Kind kind,
                                             QOpenGLContext* glContext, std::function<void()> newFrameReady);
  ~MpvRenderer();
  MpvRenderer(const MpvRenderer&) = delete;
  MpvRenderer& operator=(const MpvRenderer&) = delete;

  CALayerRenderTarget::Kind kind() const { return kind_; }
  // Draws the current frame into `rect` (device pixels) of the target. Answers true when the
  // frame drawn is one that had not been drawn before; its display time (mpv_get_time_us units)
  // is then in lastTargetTime, and the moment the render set out to take it in lastTakenAt.
  bool render(const CALayerRenderTarget& target, const NSRect& rect);
  // Whether render, called now, writes every pixel of a software target: mpv fills what the
  // picture leaves uncovered with black, so only a rect short of the target leaves pixels alone.
  bool drawsWholeSoftwareTarget(const CALayerRenderTarget& target, const NSRect& rect) const;
  int64_t lastTargetTime() const { return lastTargetTime_; }
  int64_t lastTakenAt() const { return lastTakenAt_; }
  // Tells mpv the drawn picture reached the screen.
  void reportSwap();
  // Forgets the frame drawn so far: nothing is drawn until the next new frame.
  void clear() { hasFrame_ = false; }
  // Whether render, called now, draws a frame of mpv's (a new one, or the last again).
  bool hasFrame() const { return context_ && (newFrame_ || hasFrame_); }

 private:
  MpvRenderer() = default;
  static void onUpdate(void* context);
  void drainUpdate();
  // Whether the frame about to be drawn is one not drawn before (and not drawn offscreen only);
  // from here on there is a frame to draw again.
  bool takeFrame(bool offscreen);
  void renderSoftware(QImage& image, const NSRect& rect);
  void renderOpenGL(const CALayerRenderTarget& target, const NSRect& rect);
  void renderIntoFramebuffer(unsigned framebuffer, int width, int height, bool flipY);

  std::shared_ptr<MpvCore> core_;
  mpv_render_context* context_ = nullptr;
  CALayerRenderTarget::Kind kind_ = CALayerRenderTarget::Kind::Software;
  QOpenGLContext* glContext_ = nullptr;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
  // The software frame when it cannot be drawn straight into the target.
  QImage frame_;
  std::function<void()> newFrameReady_;
  // What mpv's update callback gets: a weak reference, valid until the callback is cleared.
  std::unique_ptr<std::weak_ptr<MpvRenderer>> callbackTarget_;
  bool newFrame_ = false;
  int64_t lastTargetTime_ = 0;
  int64_t lastTakenAt_ = 0;
  bool hasFrame_ = false;
};

}  // namespace mw

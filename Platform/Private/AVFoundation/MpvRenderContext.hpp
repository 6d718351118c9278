// The one mpv render context of a core, and the renderers that draw from it. Main thread only;
// for OpenGL the window's context must be current in create, render and the destructor (the
// destructor makes it current itself on an offscreen surface when it is not). A software context
// serves every renderer of its core: each draws the frame mpv handed over into its own target, at
// its own size, and mpv gets the next frame only once every renderer that keeps up (it drew the
// frame before) has put this one on screen, so that each of them shows every frame. An OpenGL
// context serves one renderer (each window has its own GL context). mpv's update callback only
// posts to the main thread, where the context is asked what changed. Holds the core, so the
// render context is always freed before the core is destroyed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>

#include "AppKit/CALayer.hpp"

struct mpv_render_context;
class QOpenGLContext;
class QOpenGLFramebufferObject;

namespace mw {

class MpvCore;

class MpvRenderContext : public std::enable_shared_from_this<MpvRenderContext> {
 public:
  // What the context knows of one renderer that draws from it.
  struct Viewer {
    // Asked to repaint when a new frame is there; whether the viewer shows new frames now (its
    // player plays). While no viewer of the context does, each is asked as if it did.
    std::function<void()> newFrameReady;
    std::function<bool()> showsNewFrames;
    uint64_t drawn = 0;      // the frame (its number) last put on screen
    uint64_t drawFrom = 0;   // nothing older than this frame is drawn (after a clear)
    bool awaited = false;    // mpv waits for this viewer to present the current frame
  };

  // The core's context of that kind, made on first use; nullptr when mpv refuses it (no GL
  // functions), when the core has a context of the other kind, or an OpenGL one already serves a
  // viewer.
  static std::shared_ptr<MpvRenderContext> attach(const std::shared_ptr<MpvCore>& core, CALayerRenderTarget::Kind kind,
                                                  QOpenGLContext* glContext, Viewer* viewer);
  ~MpvRenderContext();
  MpvRenderContext(const MpvRenderContext&) = delete;
  MpvRenderContext& operator=(const MpvRenderContext&) = delete;

  void detach(Viewer* viewer);
  const std::shared_ptr<MpvCore>& core() const { return core_; }
  CALayerRenderTarget::Kind kind() const { return kind_; }

  // Draws the current frame into `rect` (device pixels) of the target. Answers true when the
  // frame is one this viewer had not put on screen before.
  bool render(Viewer& viewer, const CALayerRenderTarget& target, const NSRect& rect);
  bool drawsWholeSoftwareTarget(const Viewer& viewer, const CALayerRenderTarget& target, const NSRect& rect) const;
  // The viewer put what it drew on screen.
  void presented(Viewer& viewer);
  void clear(Viewer& viewer) { viewer.drawFrom = frame_ + 1; }
  // Whether the viewer has a frame of mpv's to draw (the render just made took any new one).
  bool drawable(const Viewer& viewer) const;
  // The current frame's position in its clip (the file's own timestamps: the first frame of an
  // MPEG-TS clip is at 1.4 s, say), placed once when a viewer first put it on screen, for every
  // viewer that shows it; nothing when it is the frame presented before, or none is known.
  std::optional<double> framePosition() const;
  int64_t frameTargetTime() const { return targetTime_; }
  int64_t frameTakenAt() const { return takenAt_; }

 private:
  MpvRenderContext() = default;
  static void onUpdate(void* context);
  void drainUpdate();
  bool wantsNewFrames(const Viewer& viewer) const;
  // Asks mpv whether a render now hands over a new frame; if so, it becomes the current frame.
  void takeFrame(Viewer& taker);
  void reportSwapWhenAllPresented();
  // The frame just put on screen for the first time: where it lies in its clip, and the core's
  // clock keeping told of it.
  void placeFrame();
  void renderSoftware(QImage& image, const NSRect& rect);
  void renderOpenGL(const CALayerRenderTarget& target, const NSRect& rect);
  void renderIntoFramebuffer(unsigned framebuffer, int width, int height, bool flipY);

  std::shared_ptr<MpvCore> core_;
  mpv_render_context* context_ = nullptr;
  CALayerRenderTarget::Kind kind_ = CALayerRenderTarget::Kind::Software;
  QOpenGLContext* glContext_ = nullptr;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
  // The software frame when it cannot be drawn straight into the target.
  QImage frame_image_;
  std::vector<Viewer*> viewers_;
  // What mpv's update callback gets: a weak reference, valid until the callback is cleared.
  std::unique_ptr<std::weak_ptr<MpvRenderContext>> callbackTarget_;
  bool newFrame_ = false;  // mpv said a new frame is there
  uint64_t frame_ = 0;     // the number of the current frame, counted from 1
  uint64_t swapReported_ = 0;
  int64_t targetTime_ = 0;
  int64_t takenAt_ = 0;
  std::optional<uint64_t> positionOf_;
  std::optional<double> position_;
};

}  // namespace mw

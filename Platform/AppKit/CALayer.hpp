// A layer tree as a view's window paints it: background colour first, then each sublayer in
// order. Main thread, except requestDisplay, which any thread may call. Unlike the platform there
// is no implicit animation, no transform and no compositing server: the owning window repaints
// the tree when a layer asks for it.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "Foundation/NSGeometry.hpp"
#include "Foundation/PlatformExport.hpp"

class QImage;
class QOpenGLContext;

namespace mw {

enum CAAutoresizingMask : unsigned {
  kCALayerNotSizable = 0,
  kCALayerMinXMargin = 1,
  kCALayerWidthSizable = 2,
  kCALayerMaxXMargin = 4,
  kCALayerMinYMargin = 8,
  kCALayerHeightSizable = 16,
  kCALayerMaxYMargin = 32,
};

// Where a layer draws: a software image, or the current OpenGL framebuffer. Rectangles are in
// device pixels of the target, with the origin at the top left.
struct CALayerRenderTarget {
  // None: the tree is shown by no window (or the window's GL context is about to go).
  enum class Kind { None, Software, OpenGL } kind = Kind::Software;
  QImage* image = nullptr;              // Software
  QOpenGLContext* glContext = nullptr;  // OpenGL (current)
  unsigned framebuffer = 0;             // OpenGL
  int targetWidth = 0, targetHeight = 0;
  double devicePixelRatio = 1;
  // Layers that drew a new video frame add that frame's position in its clip, in seconds.
  std::vector<double>* presentedFrames = nullptr;
  // A copy drawn off screen: it shows what is on screen and presents nothing new.
  bool offscreen = false;
};

class MW_PLATFORM_EXPORT CALayer : public std::enable_shared_from_this<CALayer> {
 public:
  static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }
  CALayer() = default;
  virtual ~CALayer();

  void setBackgroundColor(std::optional<CGColor> color);
  std::optional<CGColor> backgroundColor() const { return background_; }

  void addSublayer(std::shared_ptr<CALayer> layer);
  void removeFromSuperlayer();
  const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
  std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }

  // Setting a frame whose size differs resizes the sublayers that have sizable masks.
  void setFrame(NSRect frame);
  NSRect frame() const { return frame_; }
  NSRect bounds() const { return NSRect{{0, 0}, frame_.size}; }
  void setAutoresizingMask(unsigned mask) { mask_ = mask; }
  unsigned autoresizingMask() const { return mask_; }

  // Paints this layer and its sublayers into the target; `rect` is this layer's frame in device
  // pixels. Subclasses draw their content in drawContent.
  void render(const CALayerRenderTarget& target, const NSRect& deviceRect);
  // Whether render would write every pixel of the target, so that the window need not paint its
  // background beneath (at 1080p that fill is a sixth of a frame's drawing).
  bool coversTarget(const CALayerRenderTarget& target, const NSRect& deviceRect) const;
  // Asks the window that shows the tree to repaint; any thread (from elsewhere than the main
  // thread the request is posted to it, and dropped if the layer is gone by then).
  void requestDisplay();
  // The root layer's window registers here to hear requestDisplay from any layer of the tree.
  void setDisplayRequestHandler(std::function<void()> handler);

  // Called on the main thread when the window that shows the tree learns which kind of rendering
  // it does, and before that window's GL context goes away (kind None then; the context is
  // current during the call). A sublayer added later hears the tree's current kind at once.
  virtual void renderTargetChanged(CALayerRenderTarget::Kind kind, QOpenGLContext* context);
  // Called on the main thread after the window put what the tree drew on the screen.
  virtual void didPresent();
  CALayerRenderTarget::Kind renderTargetKind() const { return targetKind_; }
  QOpenGLContext* renderTargetContext() const { return targetContext_; }

 protected:
  virtual void drawContent(const CALayerRenderTarget& target, const NSRect& deviceRect);
  // Whether drawContent, called now with the same arguments, writes every pixel of the target.
  virtual bool drawsWholeTarget(const CALayerRenderTarget& target, const NSRect& deviceRect) const;

 private:
  NSRect sublayerDeviceRect(const CALayer& sub, const NSRect& deviceRect) const;

  std::optional<CGColor> background_;
  std::vector<std::shared_ptr<CALayer>> sublayers_;
  std::weak_ptr<CALayer> superlayer_;
  NSRect frame_{};
  unsigned mask_ = 0;
  std::shared_ptr<std::function<void()>> displayHandler_;
  CALayerRenderTarget::Kind targetKind_ = CALayerRenderTarget::Kind::None;
  QOpenGLContext* targetContext_ = nullptr;
};

}  // namespace mw

// The window of one screen saver view: it paints the view's layer tree (background colour, then
// each sublayer) with OpenGL or into a software image, whichever the process chose at start-up
// (RendererChoice). A full-screen software window under Wayland hands its frames to its surface
// in buffers of its own (WaylandSurfaceBuffers) rather than through its backing store.
// Main thread. It repaints only when a layer asks (a new video frame, a change of the tree) or
// when the window system needs it, and reports its size changes so that the view's frame follows.
#pragma once
#include <QBackingStore>
#include <QImage>
#include <QOpenGLContext>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AppKit/CALayer.hpp"
#include "Foundation/PlatformExport.hpp"
#include "ScreenSaver/RendererChoice.hpp"

namespace mw {

class WaylandSurfaceBuffers;

class MW_PLATFORM_EXPORT ScreenSaverViewWindow : public QWindow {
 public:
  using Renderer = ViewRenderer;

  explicit ScreenSaverViewWindow(Renderer renderer);
  ~ScreenSaverViewWindow() override;

  Renderer renderer() const { return renderer_; }
  // Shows this tree from now on; nullptr detaches the current one (freeing what its layers keep
  // of this window's GL context, with that context current).
  void setRootLayer(const std::shared_ptr<CALayer>& root);
  void setResizeHandler(std::function<void(QSize)> handler) { resizeHandler_ = std::move(handler); }
  void setPresentedFrameHandler(std::function<void(double)> handler) { presentedHandler_ = std::move(handler); }
  // Number of times the tree was painted (test and benchmark aid).
  int paintCount() const { return paints_; }
  // The picture the window shows, drawn once more into an image of its own with the same
  // renderer (the current video frame again, not a new one); null when there is nothing to draw.
  // Unlike a grab of the screen, windows that overlap this one do not show in it.
  QImage grabContent();
  // Paints no more and asks for one last update. Workaround(Qt 6.4): on Wayland Qt delivers that
  // update only once the compositor's answer to the last frame (its frame callback) has been handled. Qt's own event
  // thread handles that answer, and when it does so while the main thread destroys the window's
  // surface both free the same callback: a failed assertion in libwayland-client as the host
  // ends. So the host lets that answer arrive before the window goes. Elsewhere it returns at once.
  void stopPresenting();
  // stopPresenting() was called and no answer to a frame of this window is still on its way (the
  // last update or an expose came, or the window is not on Wayland or not shown).
  bool presentingSettled() const { return presentingSettled_; }

 protected:
  // The software renderer drew this picture and puts it on screen next, as it stands (with what
  // alpha it carries); a window that watches what it shows looks here. Nothing by default.
  virtual void softwareFrameDrawn(const QImage& image);
  bool event(QEvent* event) override;
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void paint();
  // An update or expose: a paint, or once presenting has stopped, the sign that the compositor's
  // answer to the last frame has come.
  void paintOrSettle();
  // A layer has a new picture: paint it as soon as the window system lets the frame go.
  void requestFramePaint();
  void paintSoftware(CALayer& root, std::vector<double>& presented);
  void drawSoftware(CALayer& root, QImage& image, std::vector<double>& presented);
  // An image over a buffer of this window's own to draw the next frame into, where the window
  // presents its frames without its backing store; nullptr where it does not or cannot now.
  QImage* ownBufferFrame();
  bool paintOpenGL(CALayer& root, std::vector<double>& presented);
  void drawOpenGL(CALayer& root, unsigned framebuffer, int width, int height, std::vector<double>* presented,
                  bool offscreen);
  bool makeGLCurrent();
  // The window's pixels carry no alpha that the screen would show (a depth of 24 or less).
  bool showsNoAlpha() const;

  Renderer renderer_;
  std::unique_ptr<QBackingStore> store_;
  std::unique_ptr<WaylandSurfaceBuffers> ownBuffers_;
  bool ownBuffersRefused_ = false;
  bool ownBuffersAnnounced_ = false;
  std::unique_ptr<QOpenGLContext> gl_;
  std::weak_ptr<CALayer> root_;
  std::function<void(QSize)> resizeHandler_;
  std::function<void(double)> presentedHandler_;
  int paints_ = 0;
  bool framePaintPosted_ = false;
  bool presentingStopped_ = false;
  bool presentingSettled_ = false;
};

}  // namespace mw

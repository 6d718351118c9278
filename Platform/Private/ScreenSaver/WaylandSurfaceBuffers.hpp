// The software frames of one full-screen window under Wayland, handed to the window's own
// wl_surface in shared-memory buffers of our own (XRGB8888, so mpv's "bgr0" goes in as it is
// drawn, with no alpha to make opaque) instead of through Qt's backing store. Workaround(Qt 6.4):
// the store copies the whole previous frame into each new buffer before the frame is painted over it. A few buffers
// are kept and each is reused once the compositor releases it.
// Main thread. Qt attaches a buffer to a window's surface only when its backing store is flushed:
// a window that presents through this never flushes its store while it does.
#pragma once
#include <QImage>
#include <QSize>
#include <memory>
#include <vector>

#include "Foundation/PlatformExport.hpp"
#include "ScreenSaver/WaylandQueue.hpp"

class QWindow;
struct wl_buffer;
struct wl_shm;
struct wl_surface;

namespace mw {

class MW_PLATFORM_EXPORT WaylandSurfaceBuffers {
 public:
  // nullptr unless Qt runs on Wayland and the compositor offers XRGB8888 shared memory.
  static std::unique_ptr<WaylandSurfaceBuffers> create();
  ~WaylandSurfaceBuffers();
  WaylandSurfaceBuffers(const WaylandSurfaceBuffers&) = delete;
  WaylandSurfaceBuffers& operator=(const WaylandSurfaceBuffers&) = delete;

  // An image over a free buffer of `window`'s size in device pixels (its device pixel ratio a
  // whole number), to draw the next frame into; nullptr when there is none (no surface yet, a
  // ratio that is not whole, memory refused, every buffer still held by the compositor).
  QImage* beginFrame(QWindow* window);
  // Attaches the buffer drawn since beginFrame to the window's surface, damages it whole and
  // commits.
  void present();
  // The window's surface is going away: the buffers it held are dropped with it.
  void forgetSurface();

 private:
  struct Buffer;
  WaylandSurfaceBuffers() = default;
  static void released(void* data, wl_buffer* buffer);
  Buffer* freeBuffer(QSize pixelSize);
  std::unique_ptr<Buffer> makeBuffer(QSize pixelSize);
  void dropBuffers();

  std::unique_ptr<WaylandQueue> wayland_;  // first made, last gone
  wl_shm* shm_ = nullptr;
  wl_surface* surface_ = nullptr;
  int scale_ = 0;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  Buffer* drawn_ = nullptr;
};

}  // namespace mw

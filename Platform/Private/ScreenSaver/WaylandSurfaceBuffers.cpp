#include "ScreenSaver/WaylandSurfaceBuffers.hpp"

#include <sys/mman.h>
#include <wayland-client.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QWindow>
#include <cmath>
#include <cstring>
#include <qpa/qplatformnativeinterface.h>

namespace mw {

namespace {

// Enough for one buffer on screen, one the compositor still reads until it takes the next, and
// one to draw into.
constexpr size_t kMostBuffers = 3;
constexpr std::chrono::milliseconds kLongestBufferWait{100};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* shm = static_cast<wl_shm**>(data);
  if (!*shm && std::strcmp(interface, wl_shm_interface.name) == 0)
    *shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

void globalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener = {global, globalRemove};

}  // namespace

struct WaylandSurfaceBuffers::Buffer {
  int fd = -1;
  void* memory = MAP_FAILED;
  size_t bytes = 0;
  wl_shm_pool* pool = nullptr;
  wl_buffer* buffer = nullptr;
  QImage image;
  bool held = false;  // by the compositor, between attach and release

  ~Buffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pool) wl_shm_pool_destroy(pool);
    if (memory != MAP_FAILED) ::munmap(memory, bytes);
    if (fd >= 0) ::close(fd);
  }
};

std::unique_ptr<WaylandSurfaceBuffers> WaylandSurfaceBuffers::create() {
  std::unique_ptr<WaylandSurfaceBuffers> self(new WaylandSurfaceBuffers);
  // The compositor's releases of our buffers come on the queue of our own, which only this class
  // dispatches.
  self->wayland_ = WaylandQueue::open(&registryListener, &self->shm_);
  // XRGB8888 is one of the two formats every wl_shm has to offer: no need to wait for its list.
  if (!self->wayland_ || !self->shm_) return nullptr;
  return self;
}

WaylandSurfaceBuffers::~WaylandSurfaceBuffers() {
  buffers_.clear();
  if (shm_) wl_shm_destroy(shm_);
}

void WaylandSurfaceBuffers::released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->held = false; }

std::unique_ptr<WaylandSurfaceBuffers::Buffer> WaylandSurfaceBuffers::makeBuffer(QSize pixelSize) {
  static const wl_buffer_listener listener = {&WaylandSurfaceBuffers::released};
  auto made = std::make_unique<Buffer>();
  const int stride = pixelSize.width() * 4;
  made->bytes = static_cast<size_t>(stride) * static_cast<size_t>(pixelSize.height());
  made->fd = ::memfd_create("mirawall-frame", MFD_CLOEXEC);
  if (made->fd < 0 || ::ftruncate(made->fd, static_cast<off_t>(made->bytes)) != 0) return nullptr;
  made->memory = ::mmap(nullptr, made->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, made->fd, 0);
  if (made->memory == MAP_FAILED) return nullptr;
  made->pool = wl_shm_create_pool(shm_, made->fd, static_cast<int32_t>(made->bytes));
  made->buffer = wl_shm_pool_create_buffer(made->pool, 0, pixelSize.width(), pixelSize.height(), stride,
                                           WL_SHM_FORMAT_XRGB8888);
  wl_buffer_add_listener(made->buffer, &listener, made.get());
  // XRGB8888 in memory is Format_RGB32's layout, and mpv's "bgr0", byte for byte.
  made->image = QImage(static_cast<uchar*>(made->memory), pixelSize.width(), pixelSize.height(), stride,
                       QImage::Format_RGB32);
  return made;
}

WaylandSurfaceBuffers::Buffer* WaylandSurfaceBuffers::freeBuffer(QSize pixelSize) {
  wl_display_dispatch_queue_pending(wayland_->display(), wayland_->queue());
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Buffers of an earlier size go once the compositor is done with them.
    std::erase_if(buffers_, [&](const auto& b) { return !b->held && b->image.size() != pixelSize; });
    for (auto& b : buffers_)
      if (!b->held && b->image.size() == pixelSize) return b.get();
    if (buffers_.size() < kMostBuffers) {
      auto made = makeBuffer(pixelSize);
      if (!made) return nullptr;
      buffers_.push_back(std::move(made));
      return buffers_.back().get();
    }
    // Every buffer still held: the compositor releases one as it takes the last frame, so one
    // round trip is as long as this waits, and no longer than a frame callback's wait in Qt: a
    // compositor that stops answering costs this frame, not the host.
    if (!wayland_->roundtrip(kLongestBufferWait)) return nullptr;
  }
  return nullptr;
}

QImage* WaylandSurfaceBuffers::beginFrame(QWindow* window) {
  drawn_ = nullptr;
  auto* native = QGuiApplication::platformNativeInterface();
  auto* surface = native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", window)) : nullptr;
  if (!surface) return nullptr;
  if (surface != surface_) {
    dropBuffers();
    surface_ = surface;
  }
  const double ratio = window->devicePixelRatio();
  const int scale = static_cast<int>(std::lround(ratio));
  if (scale < 1 || std::abs(ratio - scale) > 1e-6) return nullptr;
  const QSize pixelSize = window->size() * scale;
  if (pixelSize.isEmpty()) return nullptr;
  if (scale != scale_) {
    wl_surface_set_buffer_scale(surface_, scale);
    scale_ = scale;
  }
  drawn_ = freeBuffer(pixelSize);
  if (!drawn_) return nullptr;
  drawn_->image.setDevicePixelRatio(ratio);
  return &drawn_->image;
}

void WaylandSurfaceBuffers::present() {
  if (!drawn_ || !surface_) return;
  const QSize size = drawn_->image.size();
  wl_surface_attach(surface_, drawn_->buffer, 0, 0);
  if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION)
    wl_surface_damage_buffer(surface_, 0, 0, size.width(), size.height());
  else
    wl_surface_damage(surface_, 0, 0, size.width() / scale_, size.height() / scale_);
  wl_surface_commit(surface_);
  drawn_->held = true;
  drawn_ = nullptr;
  wl_display_flush(wayland_->display());
}

void WaylandSurfaceBuffers::dropBuffers() {
  drawn_ = nullptr;
  buffers_.clear();
  scale_ = 0;
}

void WaylandSurfaceBuffers::forgetSurface() {
  dropBuffers();
  surface_ = nullptr;
}

}  // namespace mw

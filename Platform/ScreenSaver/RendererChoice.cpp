#include "ScreenSaver/RendererChoice.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Foundation/HardwareVideo.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace mw {

namespace {

bool isSoftwareGL(const std::string& rendererName) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "SWR", "Software Rasterizer"})
    if (rendererName.find(name) != std::string::npos) return true;
  return false;
}

// The name of the GL renderer a fresh context gets; empty when no context can be made current.
std::string glRendererName() {
  QOpenGLContext context;
  if (!context.create()) return "";
  QOffscreenSurface surface;
  surface.setFormat(context.format());
  surface.create();
  if (!context.makeCurrent(&surface)) return "";
  RendererChoice::keepGLDriverLoaded();
  const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
  std::string rendererName = name ? name : "";
  context.doneCurrent();
  return rendererName;
}

ViewRenderer probeRenderer() {
  if (const char* forced = std::getenv("MIRAWALL_RENDERER")) {
    if (std::strcmp(forced, "gl") == 0) return ViewRenderer::OpenGL;
    if (std::strcmp(forced, "software") == 0) return ViewRenderer::Software;
  }
  if (!qGuiApp) return ViewRenderer::Software;
  const QString platform = QGuiApplication::platformName();
  if (platform == "offscreen" || platform == "minimal") return ViewRenderer::Software;
  // Without a GPU device node any GL is a software rasteriser: asking it for its name would only
  // load it and start its threads, which delays the first frame.
  if (!hasHardwareVideoDevice()) return ViewRenderer::Software;
  const std::string rendererName = glRendererName();
  return rendererName.empty() || isSoftwareGL(rendererName) ? ViewRenderer::Software : ViewRenderer::OpenGL;
}

}  // namespace

ViewRenderer RendererChoice::chosen() {
  static const ViewRenderer chosen = probeRenderer();
  return chosen;
}

void RendererChoice::keepGLDriverLoaded() {
#if defined(__SANITIZE_ADDRESS__)
  static bool done = false;
  if (done) return;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.size() > 7 && name.compare(name.size() - 7, 7, "_dri.so") == 0) {
          if (dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) done = true;
        }
        return 0;
      },
      nullptr);
#endif
}

}  // namespace mw

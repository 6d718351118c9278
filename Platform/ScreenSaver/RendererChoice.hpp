// Which renderer the windows of screen saver views paint with: OpenGL where the GL implementation
// is a hardware one, else software (without asking GL at all when there is no GPU device node);
// MIRAWALL_RENDERER=gl or software forces either. Main thread (asking GL makes a context).
// Decided once per process.
#pragma once
#include "Foundation/PlatformExport.hpp"

namespace mw {

enum class ViewRenderer { Software, OpenGL };

class MW_PLATFORM_EXPORT RendererChoice {
 public:
  static ViewRenderer chosen();
  // Workaround(Mesa 22.3): Mesa unloads its DRI driver when the X connection closes at exit, before the leak checker
  // runs, and the checker cannot name (or suppress) what an unloaded library kept. Sanitizer
  // builds therefore keep the driver loaded, once a GL context was current; other builds leave it
  // alone.
  static void keepGLDriverLoaded();
};

}  // namespace mw

// Keeps Mesa's software GL driver loaded for the whole run, so that the leak checker can name it
// (and apply its suppression) when it reports what the driver keeps after the GL tests unloaded it.
#include <dlfcn.h>

#include <initializer_list>

namespace {
const bool kDriverPinned = [] {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
    if (dlopen(path, RTLD_LAZY | RTLD_NODELETE)) return true;
  return false;
}();
}  // namespace

/*
 * Returns Qt's session bus connection; sanitizer builds switch leak tracking off on this thread
 * during the call.
 */
#include "Foundation/SessionBus.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace mw {

QDBusConnection sessionBus() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler qtKeepsItsBusThread;
#endif
  return QDBusConnection::sessionBus();
}

}  // namespace mw

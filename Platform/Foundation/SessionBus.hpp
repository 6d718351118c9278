// The session bus connection that every part of the host and the platform uses. Qt's D-Bus starts
// a thread of its own on the first call, whose data is freed only once that thread has wholly
// ended; a host ends (from its stop handler, or after --explain) while Qt's static destructors end
// that thread, so LeakSanitizer's exit-time check could find the data between the two. In
// sanitizer builds what this call allocates, Qt's own and kept for the life of the process, is
// kept out of that check; so the first call in a process must be this one, not Qt's own (its
// accessibility bridge asks for the bus with the first widget). Any thread, as
// QDBusConnection::sessionBus().
#pragma once
#include <QDBusConnection>

#include "Foundation/PlatformExport.hpp"

namespace mw {

MW_PLATFORM_EXPORT QDBusConnection sessionBus();

}  // namespace mw

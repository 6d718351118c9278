// One mpv core and its event thread (to be built).
#pragma once

namespace mw {
class MpvCore {};
}  // namespace mw

// The session's runtime folder ($XDG_RUNTIME_DIR) for a host started without it: MATE's screen
// saver and other daemons hand their hacks only a few variables. Called in main before Qt starts,
// while it is the only thread.
#pragma once

namespace mw::host {

class RuntimeFolder {
 public:
  // Without XDG_RUNTIME_DIR, Qt warns on standard error and makes a folder of its own under the
  // temporary folder, which the user did not ask for and can do nothing about. The login
  // session's own folder (/run/user/UID, the user's, not readable by others) is taken where it
  // exists; else Qt's own fallback is made and named here, so that Qt takes it without a word.
  static void settle();
};

}  // namespace mw::host

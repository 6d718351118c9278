// Standard input, output and error as the host expects them, however it was started. Called first
// thing in main, while it is the only thread.
#pragma once

namespace mw::host {

class StandardDescriptors {
 public:
  // A daemon may start the host with any of descriptors 0, 1 and 2 closed (xautolock closes
  // output and error). The next file opened would take that number, so that the log went into
  // the display connection, the bus or a clip: each closed one is opened on /dev/null instead.
  static void keepOpen();
};

}  // namespace mw::host

// saverhost --explain: tells which clip the saver would play and why, and where its preferences
// live, without playing anything or opening a window (it needs no display). Main thread; call it
// before any application object exists, as it makes its own.
#pragma once
#include <string>

#include "BundleLoader.hpp"

namespace mw::host {

class ExplainCommand {
 public:
  // Writes the report on standard output; answers the exit status (0, or a sysexits code with one
  // line on standard error when the bundle cannot be loaded).
  static int run(const LocatedBundle& bundle, char* programName);
};

}  // namespace mw::host

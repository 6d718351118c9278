// A failure the host reports as one line on standard error, with a sysexits status.
#pragma once
#include <sysexits.h>

#include <string>

namespace mw::host {

struct HostError {
  int status = EX_SOFTWARE;
  std::string message;
};

}  // namespace mw::host

// Whole-buffer writes to a file descriptor, for the places that write a file themselves (atomic
// replacement through a temporary file). Any thread.
#pragma once
#include <string>

namespace mw {

// Writes every byte (retrying short writes and EINTR), then fsyncs; false on any failure.
bool writeAllAndSync(int fd, const std::string& bytes);

}  // namespace mw

// Whole-file reads and whole-buffer writes, for the places that read or write a file themselves
// (a copy kept aside, atomic replacement through a temporary file). Any thread.
#pragma once
#include <cstddef>
#include <string>

struct stat;

#include "Foundation/PlatformExport.hpp"

namespace mw {

enum class FileRead { Missing, Read, Failed };

// Reads every byte of the file at the path (retrying EINTR) into `bytes`. Missing when there is
// nothing at the path; Failed on any other error, with errno telling why. `opened`, when given,
// receives the status of the file that was read, so that a caller can tell whether it is the one
// it looked at before.
MW_PLATFORM_EXPORT FileRead readWholeFile(const std::string& path, std::string& bytes, struct stat* opened = nullptr);

// Reads exactly n bytes at the offset (retrying short reads and EINTR); false where the file ends
// first or on any error.
MW_PLATFORM_EXPORT bool readExactlyAt(int fd, long long offset, void* buffer, size_t n);

// Writes every byte (retrying short writes and EINTR), then fsyncs; false on any failure.
MW_PLATFORM_EXPORT bool writeAllAndSync(int fd, const std::string& bytes);

}  // namespace mw

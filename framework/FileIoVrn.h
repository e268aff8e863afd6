#pragma once
#include <string>
#include <sys/types.h>

namespace vrn {

// Whole-file reads and crash-safe writes. Errors raise EVrnError naming the file and the cause.

std::string ReadFileBytes(const std::string& path);

// Writes through a temporary file in the same folder, flushed to disk, then renamed over the
// target: a failure at any point leaves the old file whole. A new file gets `newFileMode` less
// the umask; an existing file keeps its mode.
void WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t newFileMode = 0666);

} // namespace vrn

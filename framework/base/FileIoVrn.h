#pragma once
#include <string>
#include <sys/types.h>

namespace vrn {

// Whole-file reads and crash-safe writes. Errors raise EVrnError naming the file and the cause.

// The whole content of a regular file (links followed), as large as it was when opened. Anything
// else (a FIFO, a device, a folder) raises at once, without waiting for a writer or reading on.
std::string ReadFileBytes(const std::string& path);

// Writes through a temporary file in the same folder, flushed to disk, then renamed over the
// target: a failure at any point leaves the old file whole. A new file gets `newFileMode` less
// the umask; an existing file keeps its mode.
void WriteFileAtomic(const std::string& path, const std::string& bytes, mode_t newFileMode = 0666);

// The file that `path` leads to once the symbolic links at its last component are followed (a
// chain of them too; a link's relative text is read from the link's folder); `path` itself when
// it is no link. A dangling link gives the path it names. A loop (more than 40 links) raises.
std::string FollowFileLinks(const std::string& path);

// WriteFileAtomic on the file that `path` leads to (FollowFileLinks): a symbolic link at `path`
// stays a link and its target is replaced, through a temporary file beside the target; the
// target keeps its mode. Without a link it is WriteFileAtomic itself.
void WriteFileAtomicThroughLinks(const std::string& path, const std::string& bytes,
                                 mode_t newFileMode = 0666);

} // namespace vrn

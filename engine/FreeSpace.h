// How full a file system is, and the one rule for what is too full: less than 5 % of its space or
// of its inodes left. Keeping originals stops there, and a conversion that may grow a file is
// refused before it would pass it.
#pragma once

#include <cstdint>
#include <functional>

namespace glyphmill {

// Free and total bytes and inodes of the file system of a descriptor; tests put their own in its
// place. A total of 0 means the file system does not say.
struct TSpace {
    std::uint64_t free = 0;
    std::uint64_t total = 0;
    std::uint64_t freeInodes = 0;
    std::uint64_t totalInodes = 0;
};
using TSpaceProbe = std::function<TSpace(int fd)>;
// Throws std::system_error.
TSpace FileSystemSpace(int fd);

// True when taking `extra` more bytes and `extraInodes` more inodes would leave less than 5 % of
// the file system's space or of its inodes free.
bool LowOnSpace(const TSpace& space, std::uint64_t extra, std::uint64_t extraInodes = 0);

}  // namespace glyphmill

#include "FreeSpace.h"

#include <sys/statvfs.h>

#include "Posix.h"

namespace glyphmill {

TSpace FileSystemSpace(int fd) {
    struct statvfs info {};
    if (::fstatvfs(fd, &info) != 0)
        ThrowErrno("statvfs");
    return {static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize,
            static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize, info.f_favail, info.f_files};
}

namespace {

// A file system that reports no size (some network ones; btrfs for inodes) is not judged.
bool Below(std::uint64_t free, std::uint64_t total, std::uint64_t extra) {
    if (total == 0)
        return false;
    if (free < extra)
        return true;
    return (free - extra) * 20 < total;
}

}  // namespace

bool LowOnSpace(const TSpace& space, std::uint64_t extra, std::uint64_t extraInodes) {
    return Below(space.free, space.total, extra) || Below(space.freeInodes, space.totalInodes, extraInodes);
}

}  // namespace glyphmill

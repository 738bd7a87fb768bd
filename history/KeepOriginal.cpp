#include "KeepOriginal.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <unistd.h>

#include "ConvertFile.h"
#include "FileMetadata.h"
#include "Posix.h"

namespace glyphmill {

namespace {

// A copy is made under a name of its own, one per copy as files may be kept on several threads
// at once, and renamed to the file's name once whole.
std::string CopyName() {
    static std::atomic<std::uint64_t> copies{0};
    return ".copying-" + std::to_string(copies++);
}

bool LinkImpossible(int error) {
    return error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == EXDEV || error == ENOSYS;
}

void PlainCopy(int from, int to, std::uint64_t size) {
    loff_t in = 0;
    while (static_cast<std::uint64_t>(in) < size) {
        const ssize_t n = ::copy_file_range(from, &in, to, nullptr, size - static_cast<std::uint64_t>(in), 0);
        if (n > 0)
            continue;
        if (n == 0)
            throw std::runtime_error("the file became shorter while it was kept");
        if (errno == EINTR)
            continue;
        if (in != 0 || (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS))
            ThrowErrno("copy");
        break;  // no kernel copy between these two: read and write
    }
    const std::size_t block = 1 << 18;
    auto buffer = std::make_unique_for_overwrite<char[]>(block);
    while (static_cast<std::uint64_t>(in) < size) {
        const ssize_t n = ::pread(from, buffer.get(), block, in);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno("read");
        if (n == 0)
            throw std::runtime_error("the file became shorter while it was kept");
        WriteAll(to, buffer.get(), static_cast<std::size_t>(n));
        in += n;
    }
}

// A kept copy is what undo renames back, so it carries exactly what the original does, by the
// same code as the converted file: a copy made like a new file would take the store's default
// ACL (inherited from the folder's) and give it back to the folder on undo. The times too, as
// the original's name had them.
void CopyAttributes(int sourceFd, const struct stat& source, int copyFd, const std::string& name) {
    CopyFileMetadata(sourceFd, source, copyFd, name);
    const timespec times[2] = {source.st_atim, source.st_mtim};
    if (::futimens(copyFd, times) != 0)
        ThrowErrno("futimens");
}

TKeptBy KeepByCopy(const std::string& name, int sourceFd, const struct stat& source, int runFd) {
    const std::string copyName = CopyName();
    TFd copy(::openat(runFd, copyName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy)
        ThrowErrno("create copy");
    try {
        TKeptBy by = TKeptBy::Reflink;
        if (::ioctl(copy.Get(), FICLONE, sourceFd) != 0) {
            by = TKeptBy::Copy;
            PlainCopy(sourceFd, copy.Get(), static_cast<std::uint64_t>(source.st_size));
        }
        CopyAttributes(sourceFd, source, copy.Get(), name);
        if (::fsync(copy.Get()) != 0)
            ThrowErrno("fsync copy");
        copy.Close("close copy");
        if (::renameat(runFd, copyName.c_str(), runFd, name.c_str()) != 0)
            ThrowErrno("rename copy");
        return by;
    } catch (...) {
        ::unlinkat(runFd, copyName.c_str(), 0);
        throw;
    }
}

}  // namespace

TKeptBy KeepOriginal(int dirFd, const std::string& name, int sourceFd, const struct stat& source, int runFd,
                     const TSpaceProbe& space) {
    TKeptBy by = TKeptBy::Link;
    if (::linkat(dirFd, name.c_str(), runFd, name.c_str(), 0) == 0) {
        // Linked by name: make sure the name still led to the file that was converted.
        struct stat kept {};
        const bool statted = ::fstatat(runFd, name.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0;
        const int error = errno;
        if (!statted || kept.st_ino != source.st_ino || kept.st_dev != source.st_dev) {
            ::unlinkat(runFd, name.c_str(), 0);
            if (!statted)
                throw std::system_error(error, std::generic_category(), "stat kept original");
            throw std::runtime_error("the file was replaced while it was converted");
        }
    } else {
        if (!LinkImpossible(errno))
            ThrowErrno("keep the original");
        // A reflink shares blocks until one side changes, so it is guarded like a copy.
        if (LowOnSpace(space(runFd), static_cast<std::uint64_t>(source.st_blocks) * 512))
            return TKeptBy::None;
        by = KeepByCopy(name, sourceFd, source, runFd);
    }
    // Not synced here: the link is made before the rename, and a file system that journals its
    // metadata puts changes on disk in the order they were made, so the kept name is on disk
    // whenever the rename is. The store is synced before the folder at the end of the run.
    return by;
}

void RestoreByCopy(int keptFd, const struct stat& kept, int runFd, int dirFd, const std::string& name) {
    // A scratch file's name: a next run removes it if this one is killed before its rename.
    std::uint64_t random = 0;
    if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        ThrowErrno("create scratch file");
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    const std::string scratchName = std::string(kScratchPrefix) + digits;
    TFd scratch(::openat(dirFd, scratchName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!scratch)
        ThrowErrno("create scratch file");
    try {
        if (::ioctl(scratch.Get(), FICLONE, keptFd) != 0)
            PlainCopy(keptFd, scratch.Get(), static_cast<std::uint64_t>(kept.st_size));
        CopyAttributes(keptFd, kept, scratch.Get(), name);
        if (::fsync(scratch.Get()) != 0)
            ThrowErrno("fsync");
        scratch.Close("close scratch file");
        if (::renameat(dirFd, scratchName.c_str(), dirFd, name.c_str()) != 0)
            ThrowErrno("rename");
    } catch (...) {
        ::unlinkat(dirFd, scratchName.c_str(), 0);
        throw;
    }
    ::unlinkat(runFd, name.c_str(), 0);
}

}  // namespace glyphmill

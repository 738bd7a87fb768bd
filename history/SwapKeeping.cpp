#include "SwapKeeping.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "Posix.h"

namespace glyphmill {

namespace {

// ext4 keeps its journal's state in /proc/fs/jbd2/<device>-8 while one is in use; the same magic
// number also names ext2, and ext4 made without a journal.
bool Ext4HasJournal(dev_t device) {
    char link[64];
    std::snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(device), minor(device));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    std::string name(target);
    name.erase(0, name.rfind('/') + 1);
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    struct stat journal {};
    return ::stat(("/proc/fs/jbd2/" + name + "-8").c_str(), &journal) == 0 && S_ISDIR(journal.st_mode);
}

// The kernel's own answer: some file systems of a kind it swaps on (over FUSE, say) refuse.
bool SwapsHere(int fd) {
    static constexpr char kA[] = ".swap-a", kB[] = ".swap-b";
    // A killed run's.
    ::unlinkat(fd, kA, 0);
    ::unlinkat(fd, kB, 0);
    bool swapped = false;
    TFd a(::openat(fd, kA, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (a) {
        TFd b(::openat(fd, kB, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (b)
            swapped = ::renameat2(fd, kA, fd, kB, RENAME_EXCHANGE) == 0;
        ::unlinkat(fd, kB, 0);
    }
    ::unlinkat(fd, kA, 0);
    return swapped;
}

// A swap of two names in two folders is one transaction of the file system's journal.
bool SwapIsWhole(int fd) {
    struct statfs system {};
    struct stat store {};
    if (::fstatfs(fd, &system) != 0 || ::fstat(fd, &store) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC:
        return Ext4HasJournal(store.st_dev);
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// The mount of a descriptor, as /proc tells it; 0 where it cannot.
long MountIdOf(int fd) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    std::FILE* info = std::fopen(path, "re");
    if (!info)
        return 0;
    long id = 0;
    char line[256];
    while (std::fgets(line, sizeof line, info))
        if (std::sscanf(line, "mnt_id: %ld", &id) == 1)
            break;
    std::fclose(info);
    return id;
}

}  // namespace

bool OnOneMount(int fdA, int fdB) {
    struct stat a {}, b {};
    if (::fstat(fdA, &a) != 0 || ::fstat(fdB, &b) != 0 || a.st_dev != b.st_dev)
        return false;
    const long mountA = MountIdOf(fdA), mountB = MountIdOf(fdB);
    // Without /proc the device is all there is to go by.
    return mountA == 0 || mountB == 0 || mountA == mountB;
}

bool KeepBySwap(int historyFd, TKeepWay way) {
    if (way == TKeepWay::Link || (way == TKeepWay::Chosen && !SwapIsWhole(historyFd)))
        return false;
    return SwapsHere(historyFd);
}

}  // namespace glyphmill

#include "HistoryStore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <acl/libacl.h>

namespace glyphmill {

bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

bool IsRunId(std::string_view id) {
    // "20261215-140312-123456"
    if (id.size() != 22 || id[8] != '-' || id[15] != '-')
        return false;
    for (std::size_t i = 0; i < id.size(); ++i)
        if (i != 8 && i != 15 && (id[i] < '0' || id[i] > '9'))
            return false;
    return true;
}

TFd OpenBeneath(int dirFd, const std::string& name, int flags, mode_t mode) {
    if (!IsPlainName(name))
        throw std::invalid_argument("not a plain file name");
    flags |= O_NOFOLLOW | O_CLOEXEC;
#ifdef SYS_openat2
    // Remembered once the kernel (or a sandbox) says it has no openat2.
    static std::atomic<bool> missing{false};
    if (!missing.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, dirFd, name.c_str(), &how, sizeof how);
        if (fd >= 0 || errno != ENOSYS)
            return TFd(static_cast<int>(fd));
        missing = true;
    }
#endif
    return TFd(::openat(dirFd, name.c_str(), flags, mode));
}

namespace {

// True when an access ACL entry other than the owner's lets someone write, through the mask.
bool AclGrantsWrite(int fd) {
    acl_t acl = ::acl_get_fd(fd);
    if (acl == nullptr)
        return false;  // no ACL support: the permission bits say it all
    bool named = false;
    bool mask = true;  // without a mask entry nothing limits the named entries
    acl_entry_t entry;
    for (int got = ::acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); got == 1;
         got = ::acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
        acl_tag_t tag;
        acl_permset_t permissions;
        if (::acl_get_tag_type(entry, &tag) != 0 || ::acl_get_permset(entry, &permissions) != 0)
            continue;
        const bool write = ::acl_get_perm(permissions, ACL_WRITE) == 1;
        if (tag == ACL_USER || tag == ACL_GROUP || tag == ACL_GROUP_OBJ)
            named = named || write;
        else if (tag == ACL_MASK)
            mask = write;
        else if (tag == ACL_OTHER && write) {
            ::acl_free(acl);
            return true;
        }
    }
    ::acl_free(acl);
    return named && mask;
}

}  // namespace

void MakePrivate(int fd, const struct stat& folder, mode_t mode, const std::string& what) {
    if (::geteuid() == 0 && ::fchown(fd, folder.st_uid, folder.st_gid) != 0)
        ThrowErrno("chown " + what);
    for (const char* acl : {"system.posix_acl_access", "system.posix_acl_default"})
        if (::fremovexattr(fd, acl) != 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP &&
            errno != EACCES)
            ThrowErrno("remove the inherited ACL of " + what);
    if (::fchmod(fd, mode) != 0)
        ThrowErrno("chmod " + what);
}

namespace {

TFd OpenCheckedFolder(int parentFd, const std::string& name, const struct stat& folder) {
    TFd fd = OpenBeneath(parentFd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (fd)
        CheckTrusted(fd.Get(), folder, name, true);
    return fd;
}

}  // namespace

void CheckTrusted(int fd, const struct stat& folder, const std::string& what, bool directory) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        ThrowErrno("stat " + what);
    if (directory ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode))
        throw EUntrustedHistory(what + (directory ? " is not a folder" : " is not a regular file"));
    if (info.st_uid != folder.st_uid && info.st_uid != ::geteuid())
        throw EUntrustedHistory(what + " belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || AclGrantsWrite(fd))
        throw EUntrustedHistory(what + " may be written by other users");
}

TFd OpenPrivateFolder(int parentFd, const std::string& name, bool create, const struct stat& folder) {
    TFd fd = OpenCheckedFolder(parentFd, name, folder);
    if (fd)
        return fd;
    if (errno == EACCES)
        throw EUntrustedHistory(name + " belongs to another user");
    if (errno == ENOTDIR || errno == ELOOP || errno == EXDEV)
        throw EUntrustedHistory(name + " is not a folder");
    if (errno != ENOENT)
        ThrowErrno("open " + name);
    if (!create)
        return {};
    if (::mkdirat(parentFd, name.c_str(), 0700) != 0) {
        if (errno != EEXIST)
            ThrowErrno("create " + name);
        // Someone else made it in between: used only if it passes as found.
        fd = OpenCheckedFolder(parentFd, name, folder);
        if (!fd)
            ThrowErrno("open " + name);
        return fd;
    }
    fd = OpenBeneath(parentFd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (!fd)
        ThrowErrno("open " + name);
    MakePrivate(fd.Get(), folder, 0700, name);
    CheckTrusted(fd.Get(), folder, name, true);
    return fd;
}

namespace {

constexpr char kRetiredPrefix[] = ".retired-";

bool IsRetiredName(std::string_view name) {
    return name.starts_with(kRetiredPrefix) && IsRunId(name.substr(sizeof kRetiredPrefix - 1));
}

// The mount a file is on, where the kernel says (statx's mount id, Linux 5.8 on).
bool MountOf(int dirFd, const char* path, int flags, std::uint64_t& mount) {
    struct statx info {};
    if (::statx(dirFd, path, flags | AT_STATX_DONT_SYNC, STATX_MNT_ID, &info) != 0 ||
        (info.stx_mask & STATX_MNT_ID) == 0)
        return false;
    mount = info.stx_mnt_id;
    return true;
}

// Why the run folder `info` (whose mount is `mount`, when known) is not the history's own as
// runs/ (`runs`, on `runsMount`) would have it; empty when it is.
std::string NotOwnRunFolder(const struct stat& runs, const struct stat& info, bool mountsKnown,
                            std::uint64_t runsMount, std::uint64_t mount) {
    if (!S_ISDIR(info.st_mode))
        return " is not a folder";
    // A mount on a run's name, of another file system or of a part of this one.
    if (info.st_dev != runs.st_dev || (mountsKnown && mount != runsMount))
        return " is on another file system";
    if (info.st_uid != runs.st_uid)
        return " belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return " may be written by other users";
    return {};
}

struct stat StatOf(int fd, const char* what) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        ThrowErrno(std::string("stat ") + what);
    return info;
}

}  // namespace

void CheckRunFolder(int runsFd, int fd, const std::string& name) {
    const struct stat runs = StatOf(runsFd, "runs");
    const struct stat info = StatOf(fd, name.c_str());
    std::uint64_t runsMount = 0, mount = 0;
    const bool mountsKnown = MountOf(runsFd, "", AT_EMPTY_PATH, runsMount) && MountOf(fd, "", AT_EMPTY_PATH, mount);
    std::string why = NotOwnRunFolder(runs, info, mountsKnown, runsMount, mount);
    if (why.empty() && AclGrantsWrite(fd))
        why = " may be written by other users";
    if (!why.empty())
        throw EUntrustedHistory(std::string(kRunsFolder) + "/" + name + why);
}

void CheckRunFolders(int runsFd) {
    const struct stat runs = StatOf(runsFd, "runs");
    std::uint64_t runsMount = 0;
    const bool runsMountKnown = MountOf(runsFd, "", AT_EMPTY_PATH, runsMount);
    for (const auto& name : ListNames(runsFd)) {
        if (!IsRunId(name) && !IsRetiredName(name))
            continue;
        struct stat info {};
        if (::fstatat(runsFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            ThrowErrno("stat run " + name);
        }
        std::uint64_t mount = 0;
        const bool mountsKnown = runsMountKnown && MountOf(runsFd, name.c_str(), AT_SYMLINK_NOFOLLOW, mount);
        if (const std::string why = NotOwnRunFolder(runs, info, mountsKnown, runsMount, mount); !why.empty())
            throw EUntrustedHistory(std::string(kRunsFolder) + "/" + name + why);
    }
}

TFd OpenRunFolder(int runsFd, const std::string& id, const struct stat& /*folder*/) {
    if (!IsRunId(id))
        throw EUntrustedHistory("\"" + id + "\" is not a run id");
    // runs/ itself passed CheckTrusted against the folder: a run folder of its owner's does too.
    TFd fd = OpenBeneath(runsFd, id, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (!fd) {
        if (errno == ENOENT)
            return fd;
        if (errno == ENOTDIR || errno == ELOOP || errno == EXDEV)
            throw EUntrustedHistory(std::string(kRunsFolder) + "/" + id + " is not a folder");
        if (errno == EACCES)
            throw EUntrustedHistory(std::string(kRunsFolder) + "/" + id + " belongs to another user");
        ThrowErrno("open run " + id);
    }
    CheckRunFolder(runsFd, fd.Get(), id);
    return fd;
}

TFd CreateRunFolder(int runsFd, std::string& id, const struct stat& folder) {
    for (id = NewRunId(); ::mkdirat(runsFd, id.c_str(), 0700) != 0; id = NewRunId())
        if (errno != EEXIST)
            ThrowErrno("create run folder");
    TFd fd = OpenBeneath(runsFd, id, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (!fd)
        ThrowErrno("open run folder");
    MakePrivate(fd.Get(), folder, 0700, "run folder");
    return fd;
}

std::string NewRunId() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%06lld", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(micro));
    return text;
}

namespace {

std::unique_ptr<DIR, int (*)(DIR*)> OpenListing(int fd) {
    const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        ThrowErrno("list");
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
    if (!dir) {
        ::close(listFd);
        ThrowErrno("list");
    }
    return dir;
}

}  // namespace

std::vector<std::string> ListNames(int fd) {
    auto dir = OpenListing(fd);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get()))
        if (std::string_view name = entry->d_name; name != "." && name != "..")
            names.emplace_back(name);
    return names;
}

std::vector<std::string> ListRunFolders(int runsFd) {
    auto dir = OpenListing(runsFd);
    std::vector<std::string> ids;
    while (const dirent* entry = ::readdir(dir.get()))
        if (IsRunId(entry->d_name))
            ids.emplace_back(entry->d_name);
    std::sort(ids.begin(), ids.end());
    return ids;
}

namespace {

// Removing a file waits on the disk wherever the file system discards its freed blocks at once
// (ext4 mounted with discard and without a journal: a fifth of a millisecond a file, longer than a
// run's conversion of it), and the folder is locked only while its entry goes, so a few removals
// run side by side; where removing is the processor's work they cost no more than one.
constexpr unsigned kRemovers = 4;
constexpr std::size_t kNamesTaken = 64;

// Removes every name in the folder fd, the removers taking the names a few dozen at a time from
// one listing. A name that cannot be removed (a folder: no run keeps one) does not stop them; the
// sentence returned tells of the first such, empty when every name went. Throws std::system_error
// when the folder cannot be listed.
std::string RemoveNames(int fd) {
    auto dir = OpenListing(fd);
    std::mutex listing;
    // Under `listing`.
    std::size_t left = 0;
    std::string first;
    const auto remove = [&] {
        std::vector<std::string> names;
        names.reserve(kNamesTaken);
        for (;;) {
            names.clear();
            {
                const std::lock_guard lock(listing);
                while (names.size() < kNamesTaken)
                    if (const dirent* entry = ::readdir(dir.get())) {
                        if (std::string_view name = entry->d_name; name != "." && name != "..")
                            names.emplace_back(name);
                    } else {
                        break;
                    }
            }
            if (names.empty())
                return;
            for (const auto& name : names)
                if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
                    const int error = errno;
                    const std::lock_guard lock(listing);
                    if (left++ == 0)
                        first = name + ": " + std::generic_category().message(error);
                }
        }
    };
    std::vector<std::thread> crew;
    for (unsigned i = 1; i < kRemovers; ++i) {
        try {
            crew.emplace_back(remove);
        } catch (const std::system_error&) {
            break;  // fewer removers do the same work
        }
    }
    remove();
    for (auto& remover : crew)
        remover.join();
    if (left == 0)
        return {};
    return "holds what no run keeps (" + first + (left > 1 ? ", and " + std::to_string(left - 1) + " more" : "") + ")";
}

}  // namespace

std::string RemoveRunFolder(int runsFd, const std::string& name) {
    const std::string shown = std::string(kRunsFolder) + "/" + name;
    {
        TFd run = OpenBeneath(runsFd, name, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
        if (!run) {
            if (errno == ENOENT)
                return {};
            if (errno == ENOTDIR || errno == ELOOP || errno == EXDEV)
                throw EUntrustedHistory(shown + " is not a folder");
            if (errno == EACCES)
                throw EUntrustedHistory(shown + " belongs to another user");
            ThrowErrno("open run " + name);
        }
        // Emptied only when it is the history's own: whatever else its name holds is left.
        CheckRunFolder(runsFd, run.Get(), name);
        if (std::string left = RemoveNames(run.Get()); !left.empty())
            return shown + " " + left + ": left as it is";
    }
    if (::unlinkat(runsFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        ThrowErrno("remove run " + name);
    return {};
}

void RetireRunFolder(int runsFd, const std::string& id) {
    const std::string retired = kRetiredPrefix + id;
    // Renamed only when it is the history's own; it is checked again as it is emptied.
    struct stat runs {}, info {};
    if (::fstat(runsFd, &runs) != 0 || ::fstatat(runsFd, id.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        ThrowErrno("retire run " + id);
    if (const std::string why = NotOwnRunFolder(runs, info, false, 0, 0); !why.empty())
        throw EUntrustedHistory(std::string(kRunsFolder) + "/" + id + why);
    if (::renameat(runsFd, id.c_str(), runsFd, retired.c_str()) != 0)
        ThrowErrno("retire run " + id);
}

std::vector<std::string> RemoveRetiredRuns(int runsFd) {
    std::vector<std::string> retired;
    {
        auto dir = OpenListing(runsFd);
        while (const dirent* entry = ::readdir(dir.get()))
            if (IsRetiredName(entry->d_name))
                retired.emplace_back(entry->d_name);
    }
    // One folder that cannot be removed leaves the others to go.
    std::vector<std::string> problems;
    for (const auto& name : retired) {
        try {
            if (std::string left = RemoveRunFolder(runsFd, name); !left.empty())
                problems.push_back(std::move(left));
        } catch (const EUntrustedHistory& e) {
            problems.push_back(std::string(e.what()) + ": left as it is");
        } catch (const std::system_error& e) {
            problems.push_back(std::string(kRunsFolder) + "/" + name + " could not be removed: " + e.code().message());
        }
    }
    return problems;
}

void SyncFolderFd(int fd, const std::string& what) {
    if (::fsync(fd) != 0)
        ThrowErrno(what);
}

}  // namespace glyphmill

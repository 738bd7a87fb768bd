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

TFd OpenRunFolder(int runsFd, const std::string& id, const struct stat& folder) {
    if (!IsRunId(id))
        throw EUntrustedHistory("\"" + id + "\" is not a run id");
    TFd fd = OpenCheckedFolder(runsFd, id, folder);
    if (!fd && errno != ENOENT)
        ThrowErrno("open run " + id);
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
// one listing. Throws std::system_error for the first name that cannot be removed.
void RemoveNames(int fd) {
    auto dir = OpenListing(fd);
    std::mutex listing;
    std::atomic<int> error{0};
    const auto remove = [&] {
        std::vector<std::string> names;
        names.reserve(kNamesTaken);
        while (error.load(std::memory_order_relaxed) == 0) {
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
                    int none = 0;
                    error.compare_exchange_strong(none, errno);
                    return;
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
    if (const int e = error.load(); e != 0)
        throw std::system_error(e, std::generic_category(), "remove kept original");
}

}  // namespace

void RemoveRunFolder(int runsFd, const std::string& id) {
    {
        TFd run = OpenBeneath(runsFd, id, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
        if (!run)
            ThrowErrno("open run " + id);
        RemoveNames(run.Get());
    }
    if (::unlinkat(runsFd, id.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        ThrowErrno("remove run " + id);
}

namespace {

constexpr char kRetiredPrefix[] = ".retired-";

}  // namespace

void RetireRunFolder(int runsFd, const std::string& id) {
    const std::string retired = kRetiredPrefix + id;
    if (::renameat(runsFd, id.c_str(), runsFd, retired.c_str()) != 0)
        ThrowErrno("retire run " + id);
}

void RemoveRetiredRuns(int runsFd) {
    std::vector<std::string> retired;
    {
        auto dir = OpenListing(runsFd);
        while (const dirent* entry = ::readdir(dir.get()))
            if (std::string(entry->d_name).starts_with(kRetiredPrefix))
                retired.emplace_back(entry->d_name);
    }
    for (const auto& name : retired)
        RemoveRunFolder(runsFd, name);
}

void SyncFolderFd(int fd, const std::string& what) {
    if (::fsync(fd) != 0)
        ThrowErrno(what);
}

}  // namespace glyphmill

#include "HistoryStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace glyphmill {

namespace {

// A folder just made: given to the converted folder's owner. The new name is made durable with
// the next sync of the parent.
TFd OpenOwned(int parentFd, const std::string& name, const struct stat& owner) {
    TFd fd(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        ThrowErrno("open " + name);
    if (::geteuid() == 0 && ::fchown(fd.Get(), owner.st_uid, owner.st_gid) != 0)
        ThrowErrno("chown " + name);
    return fd;
}

}  // namespace

TFd OpenPrivateFolder(int parentFd, const std::string& name, bool create, const struct stat& owner) {
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    TFd fd(::openat(parentFd, name.c_str(), flags));
    if (fd)
        return fd;
    if (errno != ENOENT)
        ThrowErrno("open " + name);
    if (!create)
        return {};
    if (::mkdirat(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST)
        ThrowErrno("create " + name);
    return OpenOwned(parentFd, name, owner);
}

TFd CreateRunFolder(int runsFd, std::string& id, const struct stat& owner) {
    for (id = NewRunId(); ::mkdirat(runsFd, id.c_str(), 0700) != 0; id = NewRunId())
        if (errno != EEXIST)
            ThrowErrno("create run folder");
    return OpenOwned(runsFd, id, owner);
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

std::vector<std::string> ListRunFolders(int runsFd) {
    auto dir = OpenListing(runsFd);
    std::vector<std::string> ids;
    while (const dirent* entry = ::readdir(dir.get()))
        if (entry->d_name[0] != '.')
            ids.emplace_back(entry->d_name);
    std::sort(ids.begin(), ids.end());
    return ids;
}

void RemoveRunFolder(int runsFd, const std::string& id, const TRemovalPace& pace) {
    {
        TFd run(::openat(runsFd, id.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!run)
            ThrowErrno("open run " + id);
        auto dir = OpenListing(run.Get());
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            if (pace)
                pace();
            if (::unlinkat(run.Get(), entry->d_name, 0) != 0 && errno != ENOENT)
                ThrowErrno("remove kept original");
        }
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

void RemoveRetiredRuns(int runsFd, const TRemovalPace& pace) {
    std::vector<std::string> retired;
    {
        auto dir = OpenListing(runsFd);
        while (const dirent* entry = ::readdir(dir.get()))
            if (std::string(entry->d_name).starts_with(kRetiredPrefix))
                retired.emplace_back(entry->d_name);
    }
    for (const auto& name : retired)
        RemoveRunFolder(runsFd, name, pace);
}

void SyncFolderFd(int fd, const std::string& what) {
    if (::fsync(fd) != 0)
        ThrowErrno(what);
}

TSpace FileSystemSpace(int fd) {
    struct statvfs info {};
    if (::fstatvfs(fd, &info) != 0)
        ThrowErrno("statvfs");
    return {static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize,
            static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize};
}

bool LowOnSpace(const TSpace& space, std::uint64_t extra) {
    if (space.total == 0)
        return false;  // a file system that reports no size (some network ones) is not judged
    if (space.free < extra)
        return true;
    return (space.free - extra) * 20 < space.total;
}

}  // namespace glyphmill

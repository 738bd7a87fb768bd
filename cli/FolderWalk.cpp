#include "FolderWalk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "FolderListing.h"
#include "FolderRun.h"
#include "HistoryStore.h"
#include "UsageError.h"

namespace glyphmill::cli {

namespace {

TFolderKey KeyOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<TPathArgument> ResolvePaths(const std::vector<std::string>& texts) {
    if (texts.empty())
        throw EUsage("no PATH given");
    std::vector<TPathArgument> paths;
    for (const auto& text : texts) {
        struct stat link {}, info {};
        if (text.empty() || ::lstat(text.c_str(), &link) != 0 || ::stat(text.c_str(), &info) != 0)
            throw EUsage(text + ": " + SystemReason(text.empty() ? ENOENT : errno));
        TPathArgument path{text, false, {}, {}, {}};
        if (S_ISDIR(info.st_mode)) {
            // A symbolic link named on the command line leads to its folder, as in a shell.
            path.isFolder = true;
            path.folderPath = text;
            path.folder = KeyOf(info);
        } else if (S_ISREG(link.st_mode)) {
            path.folderPath = FolderOf(text);
            path.name = text.substr(text.rfind('/') + 1);
            struct stat folder {};
            if (::stat(path.folderPath.c_str(), &folder) != 0)
                throw EUsage(text + ": " + SystemReason(errno));
            path.folder = KeyOf(folder);
        } else if (S_ISLNK(link.st_mode)) {
            throw EUsage(text + ": a symbolic link to a file; symbolic links are never converted");
        } else {
            throw EUsage(text + ": not a folder or a regular file");
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

namespace {

// Whether the folder, or a folder above it, is the entry .glyphmill of its parent: by device and
// inode up the chain of "..", so that no spelling of the path, nor a symbolic link to it, hides
// it. Where the chain cannot be followed further, nothing above is known to be one.
bool InHistory(const std::string& folderPath) {
    TFd folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    while (folder) {
        struct stat self {}, parent {}, history {};
        TFd up(::openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!up || ::fstat(folder.Get(), &self) != 0 || ::fstat(up.Get(), &parent) != 0)
            return false;
        if (::fstatat(up.Get(), kHistoryFolder, &history, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(history.st_mode) &&
            KeyOf(history) == KeyOf(self))
            return true;
        if (KeyOf(parent) == KeyOf(self))
            return false;  // the root
        folder = std::move(up);
    }
    return false;
}

}  // namespace

void RefuseHistoryPaths(const std::vector<TPathArgument>& paths) {
    for (const auto& path : paths)
        if (InHistory(path.folderPath))
            throw EUsage(path.text + ": in a folder's history (" + kHistoryFolder +
                         "), which only undo may change");
}

TFolderWalk::TFolderWalk(TWalkSettings settings, std::vector<TPathArgument> paths)
    : settings_(std::move(settings)), paths_(std::move(paths)) {
    for (const auto& path : paths_)
        if (!path.isFolder)
            named_[path.folder].emplace(path.name, path.text);
}

void TFolderWalk::Run(const TOnFolder& onFolder, const TOnError& onError) {
    onFolder_ = &onFolder;
    onError_ = &onError;
    visited_.clear();
    for (const auto& path : paths_) {
        if (StopRequested())
            return;
        TFd fd(::open(path.folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            onError(path.isFolder ? path.text : path.folderPath, SystemReason(errno));
            continue;
        }
        Walk(std::move(fd), path.folderPath, path.isFolder);
    }
}

namespace {

// One folder of the walk whose subfolders are being walked: its descriptor, its subfolders' names,
// the next to go into, and the lengths of its path and relative path (a prefix of the walk's).
struct TWalkLevel {
    TFd fd;
    std::vector<std::string> subfolders;
    std::size_t next = 0;
    std::size_t pathLength = 0;
    std::size_t relativeLength = 0;
};

// JoinPath in place.
void Append(std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += name;
}

}  // namespace

// A tree is walked with one path that grows and shrinks as the walk goes down and up: a folder
// 30,000 deep once overflowed the call stack, each level a call holding a copy of its whole path.
void TFolderWalk::Walk(TFd top, const std::string& topPath, bool whole) {
    std::string path = topPath, relative;
    std::vector<TWalkLevel> levels;
    // Takes the files of the folder `path` names, and goes into it when its subfolders are to be
    // walked.
    const auto enter = [&](TFd fd, bool wholeFolder) {
        bool failed = false;
        if (!TakeFiles(fd.Get(), path, relative, wholeFolder, failed) || !wholeFolder || !settings_.recursive)
            return;
        std::vector<std::string> subfolders;
        try {
            subfolders = ListSubfolders(fd.Get());
        } catch (const std::system_error& e) {
            if (!failed)
                (*onError_)(path, e.code().message());
            return;
        }
        if (subfolders.empty())
            return;
        if (levels.size() >= kMaxWalkDepth) {
            (*onError_)(path, "its subfolders are more than " + std::to_string(kMaxWalkDepth) +
                                  " levels deep, and are not walked");
            return;
        }
        levels.push_back({std::move(fd), std::move(subfolders), 0, path.size(), relative.size()});
    };
    enter(std::move(top), whole);
    while (!levels.empty()) {
        TWalkLevel& level = levels.back();
        if (level.next == level.subfolders.size()) {
            levels.pop_back();
            continue;
        }
        if (StopRequested())
            return;
        const std::string& name = level.subfolders[level.next++];
        path.resize(level.pathLength);
        relative.resize(level.relativeLength);
        Append(path, name);
        Append(relative, name);
        if (!settings_.filter.TakesFolder(relative))
            continue;
        TFd sub(::openat(level.fd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub) {
            // Replaced by something else since the listing: not a folder to walk.
            if (errno != ENOTDIR && errno != ELOOP && errno != ENOENT)
                (*onError_)(path, SystemReason(errno));
            continue;
        }
        // `level` and `name` may move once a level is added.
        enter(std::move(sub), true);
    }
}

// `relative` is the folder's path below the PATH it was reached from, for the patterns; `whole`
// is false when only the files named on the command line are wanted.
bool TFolderWalk::TakeFiles(int walkFd, const std::string& path, const std::string& relative, bool whole,
                            bool& failed) {
    struct stat info {};
    if (::fstat(walkFd, &info) != 0) {
        (*onError_)(path, SystemReason(errno));
        return false;
    }
    const TFolderKey key = KeyOf(info);
    const auto seen = visited_.find(key);
    if (seen != visited_.end() && (seen->second || !whole))
        return false;
    const bool namedDone = seen != visited_.end();
    visited_[key] = whole;

    // A folder that cannot be entered cannot be listed either: it fails once.
    try {
        TFolderVisit visit;
        visit.path = path;
        // A description of its own: the lock belongs to this visit alone.
        TFd fd(::openat(walkFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd || ::faccessat(fd.Get(), ".", R_OK | X_OK, AT_EACCESS) != 0)
            ThrowErrno("open");
        TTakenFolder taken = TakeFolder(std::move(fd), settings_.lockFolders);
        visit.fd = std::move(taken.fd);
        visit.lock = std::move(taken.lock);
        // The listing is in byte-wise name order already; the files named on the command line go
        // in by name. A folder of many files holds each name once, not in several copies.
        std::vector<std::string> listed = std::move(taken.files);
        const auto named = named_.find(key);
        const auto* names = named != named_.end() ? &named->second : nullptr;
        if (whole) {
            visit.files.reserve(listed.size());
            for (auto& name : listed) {
                if (namedDone && names->contains(name))
                    continue;  // converted by the earlier visit
                if (settings_.filter.TakesFile(JoinPath(relative, name)))
                    visit.files.push_back({std::move(name), {}});
            }
        }
        std::vector<std::string>().swap(listed);
        if (names && !namedDone) {
            const auto byName = [](const TRunFile& a, const TRunFile& b) { return a.name < b.name; };
            const auto listedEnd = static_cast<std::ptrdiff_t>(visit.files.size());
            for (const auto& [name, shown] : *names) {
                TRunFile file{name, shown};
                if (!std::binary_search(visit.files.begin(), visit.files.begin() + listedEnd, file, byName))
                    visit.files.push_back(std::move(file));
            }
            std::inplace_merge(visit.files.begin(), visit.files.begin() + listedEnd, visit.files.end(), byName);
        }
        if (!visit.files.empty())
            (*onFolder_)(std::move(visit));
    } catch (const std::system_error& e) {
        (*onError_)(path, e.code().message());
        failed = true;
    } catch (const EFolderBusy& e) {
        (*onError_)(path, e.what());
        failed = true;
    }
    return true;
}

}  // namespace glyphmill::cli

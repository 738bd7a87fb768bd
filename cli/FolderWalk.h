// The files a run takes from the PATHs of the command line, folder by folder: each folder once
// however often it is given or reached, taken (locked and listed) by the folder run as the window's
// Start takes its folder, and with --recursive its subfolders, hidden ones and symbolic links
// excepted. The entries themselves are read by the folder run's listing.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "FolderLock.h"
#include "PathPatterns.h"
#include "RunRecorder.h"
#include "Posix.h"

namespace glyphmill::cli {

// A folder, whatever path leads to it.
struct TFolderKey {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const TFolderKey&) const = default;
};

struct TPathArgument {
    std::string text;        // as given
    bool isFolder = false;
    std::string folderPath;  // the folder to open: the text itself, or the file's folder
    TFolderKey folder;
    std::string name;        // a file's name in its folder
};

// Checks every PATH before anything is touched. Throws EUsage for a PATH that does not exist or
// is neither a folder nor a regular file (a symbolic link to a file, a FIFO, a device).
std::vector<TPathArgument> ResolvePaths(const std::vector<std::string>& texts);

// Throws EUsage for a PATH in a folder's history (.glyphmill) or that is one, however it is
// spelled: the kept originals and the journal are what undo needs, and a run must never rewrite
// them.
void RefuseHistoryPaths(const std::vector<TPathArgument>& paths);

// One folder of the walk, with the files to convert in it, in byte-wise name order.
struct TFolderVisit {
    std::string path;  // as shown to the user
    TFd fd;            // the folder's own descriptor, opened for this visit
    std::unique_ptr<TFolderLock> lock;
    std::vector<TRunFile> files;  // each name in its folder, and its path as shown when not JoinPath(path, name)
};

struct TWalkSettings {
    bool recursive = false;
    TPathFilter filter;
    // Take each folder's lock before listing it and remove the leftovers of killed runs; without
    // it the walk changes nothing.
    bool lockFolders = true;
    // Asked before each folder: true ends the walk there. Empty: never.
    std::function<bool()> stopRequested;
};

class TFolderWalk {
public:
    using TOnFolder = std::function<void(TFolderVisit&&)>;
    using TOnError = std::function<void(const std::string& path, const std::string& reason)>;

    TFolderWalk(TWalkSettings settings, std::vector<TPathArgument> paths);

    // Calls onFolder for each folder with files to convert, depth first in the order of the
    // PATHs; onError, once per folder, for a folder that cannot be opened, locked or listed.
    void Run(const TOnFolder& onFolder, const TOnError& onError);

private:
    // Walks the folder open as `top` and, with --recursive, its subfolders, with a stack of its
    // own: a tree of any depth costs no call stack.
    void Walk(TFd top, const std::string& path, bool whole);
    // Takes the folder's files; false when it was seen already (or cannot be looked at), and its
    // subfolders are not to be walked. `failed`: its error was reported.
    bool TakeFiles(int walkFd, const std::string& path, const std::string& relative, bool whole, bool& failed);
    bool StopRequested() const { return settings_.stopRequested && settings_.stopRequested(); }

    TWalkSettings settings_;
    std::vector<TPathArgument> paths_;
    // Files named on the command line, by folder: taken even when the filter would not.
    std::map<TFolderKey, std::map<std::string, std::string>> named_;
    // Folders seen, and whether all their files were taken or only the named ones.
    std::map<TFolderKey, bool> visited_;
    const TOnFolder* onFolder_ = nullptr;
    const TOnError* onError_ = nullptr;
};

// Subfolders deeper than this below a PATH are not walked: the folder at that depth is reported
// once. Each level of the walk holds its folder's descriptor.
inline constexpr std::size_t kMaxWalkDepth = 1000;

// "a" and "b" joined as "a/b", without doubling a slash that "a" ends with.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace glyphmill::cli

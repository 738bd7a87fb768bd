// The folder's own hidden history folder: .glyphmill/ holds the journal and runs/<run id>/, the
// originals one run replaced. Its folders are made mode 0700 and owned by the converted folder's
// owner, also when the program runs as root, so that the user can remove them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Posix.h"

namespace glyphmill {

inline constexpr char kHistoryFolder[] = ".glyphmill";
inline constexpr char kRunsFolder[] = "runs";
inline constexpr char kJournalFile[] = "journal";

// The named folder in parentFd: opened, or created first when `create` (then owned as `owner`
// says); an empty descriptor when it does not exist and is not to be created. Never follows a
// symbolic link. Throws std::system_error.
TFd OpenPrivateFolder(int parentFd, const std::string& name, bool create, const struct stat& owner);

// A new run id: the UTC time to the microsecond, "20261215-140312-123456", so ids sort in the
// order the runs began.
std::string NewRunId();

// Creates the store folder of a new run under runs/, owned as `owner` says; sets `id` to its run
// id. Throws std::system_error.
TFd CreateRunFolder(int runsFd, std::string& id, const struct stat& owner);

// The run ids that have a folder under runs/, oldest first.
std::vector<std::string> ListRunFolders(int runsFd);

// Called before each file of a run folder is removed; it may wait.
using TRemovalPace = std::function<void()>;

// Removes the folder of a run with everything in it. Throws std::system_error.
void RemoveRunFolder(int runsFd, const std::string& id, const TRemovalPace& pace = {});

// Retiring a run renames its folder out of the list at once; RemoveRetiredRuns then removes every
// retired folder, also those a killed process left. Both throw std::system_error.
void RetireRunFolder(int runsFd, const std::string& id);
void RemoveRetiredRuns(int runsFd, const TRemovalPace& pace = {});

// Makes the names created in a folder durable. Throws std::system_error.
void SyncFolderFd(int fd, const std::string& what);

// Free and total bytes of the file system of a descriptor; tests put their own in its place.
struct TSpace {
    std::uint64_t free = 0;
    std::uint64_t total = 0;
};
using TSpaceProbe = std::function<TSpace(int fd)>;
TSpace FileSystemSpace(int fd);

// True when taking `extra` more bytes would leave less than 5 % of the file system free.
bool LowOnSpace(const TSpace& space, std::uint64_t extra);

}  // namespace glyphmill

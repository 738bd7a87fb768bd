// Keeps the original of a file about to be replaced in a run's store folder: a hard link to the
// source's inode, or where links are impossible a reflink, or a plain copy.
#pragma once

#include <string>

#include <sys/stat.h>

#include "HistoryStore.h"
#include "Journal.h"

namespace glyphmill {

// Keeps `name` of the folder dirFd (open as sourceFd, described by source) as runFd/name; a copy
// is on disk before it takes the name. Returns None, keeping nothing, when a copy
// would leave less than 5 % of the file system free. Throws std::system_error or
// std::runtime_error when the original cannot be kept.
TKeptBy KeepOriginal(int dirFd, const std::string& name, int sourceFd, const struct stat& source, int runFd,
                     const TSpaceProbe& space);

// Puts the kept original runFd/name (open as keptFd, described by kept) back under `name` in the
// folder dirFd where no rename reaches from the store (a store on another mount): copied with
// everything it carries into a scratch file beside the name, on disk before it takes the name by
// one rename; then the store lets go of it. Throws std::system_error or std::runtime_error.
void RestoreByCopy(int keptFd, const struct stat& kept, int runFd, int dirFd, const std::string& name);

}  // namespace glyphmill

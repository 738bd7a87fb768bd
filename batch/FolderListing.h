// How a run finds its folder and the folder's entries: the folder a folder text names, its files
// (with or without removing the scratch files a killed run left) and its subfolders. The only
// place that reads a folder's entries.
#pragma once

#include <string>
#include <vector>

#include "Posix.h"

namespace glyphmill {

// The folder the program was started in: a relative folder text is always taken from here, so a
// run never depends on where an earlier run left the current directory.
const std::string& StartFolder();

// Opens the folder a folder text names (relative to StartFolder()); an empty descriptor when the
// text names no existing folder. Throws std::system_error, with the system's message, when the
// folder exists but cannot be entered.
TFd OpenFolder(const std::string& text);

// The files of the folder open as dirFd (or AT_FDCWD) in byte-wise name order: regular files
// whose names do not begin with ".". Changes nothing: scratch files are left where they are (a
// preview of a run must not write).
std::vector<std::string> ListFiles(int dirFd);

// The same files, and the scratch files that an interrupted run left behind are removed on the
// way; call it only while holding the folder's lock.
std::vector<std::string> ListFilesRemovingLeftovers(int dirFd);

// The subfolders in byte-wise name order, hidden ones and symbolic links left out.
std::vector<std::string> ListSubfolders(int dirFd);

}  // namespace glyphmill

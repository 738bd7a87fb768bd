// The folder run behind the Start button: checks and opens the folder, holds its lock, lists its
// files once, converts them one by one and reports the outcome.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "ConvertFile.h"
#include "FolderHost.h"
#include "Posix.h"
#include "RunRecorder.h"

namespace glyphmill {

// The folder the program was started in: a relative folder text is always taken from here, so a
// run never depends on where an earlier run left the current directory.
const std::string& StartFolder();

// Opens the folder a folder text names (relative to StartFolder()); an empty descriptor when the
// text names no existing folder. Throws std::system_error, with the system's message, when the
// folder exists but cannot be entered.
TFd OpenFolder(const std::string& text);

// The files of the folder open as dirFd in byte-wise name order: regular files whose names do
// not begin with ".". Removes the scratch files that an interrupted run left behind, so call it
// only while holding the folder's lock.
std::vector<std::string> ListFolderFiles(int dirFd);

// The same files, found without changing anything: scratch files are left where they are. For a
// preview of a run, which must not write.
std::vector<std::string> ListRunFiles(int dirFd);

// Throws std::system_error, with the system's message, when the folder cannot be entered. A
// recorder, when given, is told of the run and of every file (it may keep the originals). The
// files named in `skip` are left as they are, as if the folder did not hold them, and the final
// message says how many were.
void ConvertDirectory(TFolderHost& host, std::size_t blockSize = kDefaultBlockSize, TRunRecorder* recorder = nullptr,
                      const std::set<std::string>& skip = {});

// " 411 files were skipped." (with its leading space), or nothing for none: the sentence a run's
// final message ends with after files were left out of it.
std::string SkippedSentence(std::size_t skipped);

}  // namespace glyphmill

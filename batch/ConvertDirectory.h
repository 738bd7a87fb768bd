// The folder run behind the Start button: checks and enters the folder, lists its files once,
// converts them one by one and reports the outcome.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ConvertFile.h"
#include "ConvertHost.h"

namespace glyphmill {

// The files of the current directory in byte-wise name order: regular files whose names do not
// begin with ".". Removes the scratch files that an interrupted run left behind.
std::vector<std::string> ListFolderFiles();

// Throws std::system_error, with the system's message, when the folder cannot be entered.
void ConvertDirectory(TConvertHost& host, std::size_t blockSize = kDefaultBlockSize);

}  // namespace glyphmill

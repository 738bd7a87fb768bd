// Converts one file in place: streams it through a hidden scratch file beside it, then renames
// the scratch file over it, so the name always holds either the whole original or the whole result.
#pragma once

#include <cstddef>
#include <string>

#include "ByteTable.h"
#include "ConvertHost.h"

namespace glyphmill {

inline constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 18;

// Scratch files are named ".glyphmill-" and six characters; a killed run can leave one behind.
inline constexpr char kScratchPrefix[] = ".glyphmill-";
bool IsScratchName(const std::string& name);

// Shows "Some problems 8((" on any failure and returns false; the source is then untouched.
// The table is reused across calls so that it is rebuilt only when the options change.
bool ConvertFile(const std::string& fileName, TConvertHost& host, TByteTable& table,
                 std::size_t blockSize = kDefaultBlockSize);
bool ConvertFile(const std::string& fileName, TConvertHost& host);

}  // namespace glyphmill

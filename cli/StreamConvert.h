// The PATH `-`: standard input converted to standard output block by block, as a filter in a
// pipe (no lock, no scratch file, no history), with memory bounded by the block.
#pragma once

#include <functional>

#include "Console.h"
#include "ConvertOptions.h"
#include "ExitStatus.h"

namespace glyphmill::cli {

// Converts `in` to `out`. A failure is told on the console as "-: REASON" and ends with the exit
// status of a failed file; what was converted before it has been written, as a filter writes. With
// options from detection (--from auto) the first 64 KiB choose the source; input that needs no
// conversion (already the target, ASCII, empty) is copied as it is, binary or unsure input fails.
// `stop` is asked between blocks: true ends with the signal's status.
TExitStatus ConvertStream(int in, int out, const TConvertOptions& options, TConsole& console,
                          const std::function<int()>& stop);

}  // namespace glyphmill::cli

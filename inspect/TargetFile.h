// Whether a file of a folder converts to one target encoding from the encoding detected in it:
// the file's own options (and, asked, the engine's dry run with them), or why it is left as it
// is. What the command's `--from auto` and the preview window's "Convert to" both decide per file.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ConvertOptions.h"
#include "Detect.h"

namespace glyphmill {

struct TTargetFile {
    TDetection detection;
    // The encoding the file converts from, when it converts.
    std::optional<TEncodingId> from;
    // Set: the file converts with these options (its detected source to the run's target).
    std::optional<TConvertOptions> options;
    // Else why not: the detection's reason ("already UTF-8", "not sure: DOS 866 or KOI8-R"), or
    // the dry run's failure ("line 2, column 7: '€' (U+20AC) has no place in KOI8-R").
    std::string skip;
    // The detection is not sure of the file's encoding: naming it would convert the file.
    bool unsure = false;
    // The reason is the engine's failure (a character the target lacks, a file that cannot be read).
    bool fails = false;
};

// The options of the file `name` of the folder `dirFd` for a run whose options name the target
// only (FromDetection), from the detection of its first bytes. Throws std::system_error when the
// file cannot be read.
TTargetFile TargetSourceOf(int dirFd, const std::string& name, const TConvertOptions& run);

// The same, then the whole file through the engine's dry run with its options: a file that would
// fail is left, with the failure as its reason. Never throws: a file that cannot be read fails.
// `stop` is asked between blocks; a stopped dry run leaves the file with the reason "stopped".
TTargetFile CheckTargetFile(int dirFd, const std::string& name, const TConvertOptions& run,
                            const std::function<bool()>& stop = {});

}  // namespace glyphmill

// Catches a second conversion of the same files: a file whose content is exactly what a run that
// was not undone wrote to it, when the new run would apply the same options again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ConvertOptions.h"

namespace glyphmill {

class TConvertedAlready {
public:
    // Reads the journal of the folder open as dirFd; a folder without history finds nothing.
    explicit TConvertedAlready(int dirFd);

    // The start time of the run that already wrote this file's current content with these
    // options, or nullopt.
    std::optional<std::int64_t> Find(const std::string& name, const TConvertOptions& options) const;

private:
    // A run's options and start, once a run: a file's output names its run by index, as a folder
    // of many files holds one output a file and run.
    struct TRun {
        TConvertOptions options;
        std::int64_t start;
    };
    struct TOutput {
        std::uint64_t size;
        std::string hash;
        std::size_t run;
    };
    std::vector<TRun> runs_;
    int dirFd_;
    std::map<std::string, std::vector<TOutput>> outputs_;  // newest run first
};

// "converted already by the run of 2026-12-15 14:03"
std::string ConvertedAlreadyReason(std::int64_t runStart);

}  // namespace glyphmill

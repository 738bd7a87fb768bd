// Catches a second conversion of the same files: a file whose content is exactly what a run that
// was not undone wrote to it, when the new run would apply the same options again.
#pragma once

#include <cstdint>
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
    // What a run wrote to a file, the file known by the hash of its name: a folder of many files
    // holds one output a file and run, and a few numbers each keep that small.
    struct TOutput {
        std::uint64_t name;
        std::uint64_t size;
        std::uint64_t hash;
    };
    // A run that was not undone, with its outputs sorted by name hash.
    struct TRun {
        TConvertOptions options;
        std::int64_t start;
        std::vector<TOutput> outputs;
    };
    std::vector<TRun> runs_;  // newest first
    int dirFd_;
};

// "converted already by the run of 2026-12-15 14:03"
std::string ConvertedAlreadyReason(std::int64_t runStart);

}  // namespace glyphmill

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
    // The same for content already read: its size and hash.
    std::optional<std::int64_t> FindContent(const std::string& name, const TConvertOptions& options,
                                            std::uint64_t size, std::uint64_t hash) const;

private:
    // Asks `matches` of each output of `name` a run with these options wrote, newest run first:
    // the start of the first run one matches, or nullopt.
    template <typename TMatches>
    std::optional<std::int64_t> FindBy(const std::string& name, const TConvertOptions& options, TMatches&& matches) const;

    // What a run wrote to a file: its content hash, and in one number 48 bits of the hash of its
    // name over the low 16 bits of its size. The name's bits find the file's outputs (and a failed
    // record of the same file) in a folder of many thousands; the size's only spare reading a file
    // that cannot match; the content hash decides. A folder of many files holds one output a file
    // and run: sixteen bytes each.
    struct TOutput {
        std::uint64_t hash;
        std::uint64_t nameAndSize;
        std::uint64_t Name() const { return nameAndSize >> 16; }
    };
    // A run that was not undone, with its outputs sorted by name.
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

// `--from auto`: a file's source encoding from its detection, or why it is left as it is
// (already the target, ASCII only, empty, binary, or a detection not sure enough).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ConvertOptions.h"
#include "Detect.h"
#include "Encodings.h"

namespace glyphmill::cli {

// Below this confidence the detection is no ground to convert on: the file is left for a
// `--from` that names its encoding.
inline constexpr double kSureConfidence = 0.9;

// `--from auto`: the options name the target only.
inline bool FromDetection(const TConvertOptions& options) { return options.To && !options.From; }

// The first kDetectSampleSize bytes of the file `name` of the folder `dirFd`, as the detection
// reads them. Throws std::system_error.
std::vector<std::uint8_t> ReadSample(int dirFd, const std::string& name);

struct TAutoSource {
    std::optional<TEncodingId> from;  // set: convert from it
    std::string skip;                 // else why not ("already UTF-8", "not sure: ...; give --from")
};

// The source of a file detected as `detection` for a conversion to `target`; `sample` is what was
// detected (its first bytes), to name the runner-up of a detection that is not sure.
TAutoSource AutoSourceOf(const TDetection& detection, TEncodingId target, std::span<const std::uint8_t> sample);

// What a dry run warns of when the file detected as `detection` would convert from `from` to
// `to` by the published mappings: the preview's words ("UTF-8 would be corrupted", "already in
// the target", "not the source", "binary").
std::vector<std::string> ConversionWarnings(const TDetection& detection, TEncodingId from, TEncodingId to);

// The options of one file: the run's, with its conversion from `from` to the run's target, by the
// window's letters-only table where one of its items converts the pair (as --from and --to do).
TConvertOptions OptionsFrom(TConvertOptions options, TEncodingId from);

}  // namespace glyphmill::cli

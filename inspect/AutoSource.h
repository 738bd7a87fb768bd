// A run to one target encoding whose files each convert from the encoding detected in them (the
// command's `--from auto`, the preview window's "Convert to"): a file's source from its detection,
// or why it is left as it is (already the target, ASCII only, empty, binary, not sure enough).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ConvertOptions.h"
#include "Detect.h"
#include "Encodings.h"

namespace glyphmill {

// Below this confidence the detection is no ground to convert on: the file is left for the user
// to name its encoding.
inline constexpr double kSureConfidence = 0.9;
// A game layout differs from its code page in a few bytes, where the wrong reading turns one letter
// into another (Fargus writes Х at DOS 866's Ё): it is taken as a file's source only when the
// detection is all but certain.
inline constexpr double kSureGameLayoutConfidence = 0.99;

// The options name the target only: each file's source comes from its detection.
inline bool FromDetection(const TConvertOptions& options) { return options.To && !options.From; }

// The first kDetectSampleSize bytes of the file `name` of the folder `dirFd`, as the detection
// reads them. Throws std::system_error.
std::vector<std::uint8_t> ReadSample(int dirFd, const std::string& name);

struct TAutoSource {
    std::optional<TEncodingId> from;  // set: convert from it
    std::string skip;                 // else why not ("already UTF-8", "not sure: DOS 866 or KOI8-R")
    // The reason is the detection's doubt: naming the source would convert the file.
    bool unsure = false;
};

// The source of a file detected as `detection` for a conversion to `target`; `sample` is what was
// detected (its first bytes), to name the runner-up of a detection that is not sure.
TAutoSource AutoSourceOf(const TDetection& detection, TEncodingId target, std::span<const std::uint8_t> sample);

// Whether a later stretch of a file, detected as `here`, contradicts the layout chosen from the
// file's first bytes (`first`): it is surely UTF-8, or surely text in a layout that reads its bytes
// otherwise (a KOI8-R part after DOS 866 text, as when two files were joined).
bool Contradicts(const TDetection& first, const TDetection& here, std::span<const std::uint8_t> stretch);

// What a dry run warns of when the file detected as `detection` would convert from `from` to
// `to` by the published mappings: the preview's words ("UTF-8 would be corrupted", "already in
// the target", "not the source", "binary").
std::vector<std::string> ConversionWarnings(const TDetection& detection, TEncodingId from, TEncodingId to);

// The options of one file: the run's, with its conversion from `from` to the run's target by the
// published mappings, as --from and --to convert every pair.
TConvertOptions OptionsFrom(TConvertOptions options, TEncodingId from);

}  // namespace glyphmill

// What a file is: empty, ASCII, UTF-8, UTF-16 or UTF-32, binary, or Russian (or Ukrainian) text in one of the 8-bit
// layouts of the registry of encodings (or an 8-bit text that fits none of them), with a
// confidence. Standard library and POSIX only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Layouts.h"

namespace glyphmill {

enum class TContent : std::uint8_t {
    Empty,
    // No byte at or above 0x80: every conversion leaves it unchanged.
    Ascii,
    // Valid multi-byte sequences and no invalid ones: a code page conversion would corrupt it.
    Utf8,
    // NUL bytes, or a high share of control bytes other than TAB, LF, FF, CR, SUB and ESC.
    Binary,
    // 8-bit Russian text in one of the layouts of TDetection::layouts.
    Text,
    // 8-bit text that reads as Russian in none of the layouts.
    Unknown8Bit,
    // UTF-16 or UTF-32 (TDetection::wideForm): by its byte order mark, or UTF-16 of Latin or
    // Cyrillic text by its high bytes.
    WideUnicode,
};

struct TDetection {
    TContent content = TContent::Empty;
    // For Text: the likeliest layout first, then every other layout that decodes these bytes to the
    // very same letters (a DOS 866 text without Х is also a valid Fargus text). Empty otherwise.
    std::vector<TLayout> layouts;
    // How sure the choice among layouts that decode differently is, from 0 to 1; 1 for the
    // contents that are not Text.
    double confidence = 1.0;
    // For Utf8: the text starts with a byte order mark (EF BB BF).
    bool byteOrderMark = false;
    // For WideUnicode: the registry's form, with the mark when the text has one.
    std::optional<TEncodingId> wideForm;

    // The likeliest layout of a Text.
    std::optional<TLayout> Layout() const;
    bool Includes(TLayout layout) const;
    // "empty", "ASCII", "UTF-8", "UTF-8 with BOM", "binary", "unknown 8-bit", the UTF-16 or UTF-32
    // form ("UTF-16LE with BOM"), or the layouts: "KOI8-R or KOI8-U".
    std::string DisplayName() const;

    bool operator==(const TDetection&) const = default;
};

// How much of a file the detection reads: enough for a sure decision on any text file.
inline constexpr std::size_t kDetectSampleSize = std::size_t{64} * 1024;

// Detects the bytes as given (callers pass at most kDetectSampleSize of a file's start). A
// multi-byte sequence cut off at the very end still counts as valid UTF-8.
TDetection DetectBytes(std::span<const std::uint8_t> bytes);

// Reads the first kDetectSampleSize bytes of the file `name` in the folder `dirFd` (AT_FDCWD for
// the current directory; symbolic links are not followed) and detects them. Throws
// std::system_error when the file cannot be opened or read.
TDetection DetectFile(int dirFd, const std::string& name);

}  // namespace glyphmill

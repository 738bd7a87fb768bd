// The first lines of a file as the user would read them, decoded to UTF-8 for display: the code
// pages by the registry's mappings, the game layouts mapped onto their code page first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Detect.h"
#include "UnicodeForms.h"

namespace glyphmill {

// How bytes are read for display: in one of the layouts, as UTF-8 (ASCII too), as UTF-16 or
// UTF-32, or, for binary and unknown bytes, ASCII with every other byte shown as U+FFFD.
struct TReading {
    std::optional<TLayout> layout;
    bool utf8 = false;
    std::optional<TWideForm> wide;

    static TReading Of(const TDetection& detection);
};

// One line (no line break in it) as UTF-8. Control bytes show as their Unicode control pictures
// (ESC as ␛), TAB stays; bytes that do not decode show as U+FFFD.
std::string DecodeLine(std::span<const std::uint8_t> line, const TReading& reading);

// The first `count` lines of the bytes, split at LF (a CR before it dropped), each cut to at most
// `maxBytes` bytes (of UTF-8, for UTF-16 and UTF-32, whose mark is not shown). A last line
// without LF counts.
std::vector<std::string> FirstLines(std::span<const std::uint8_t> bytes, const TReading& reading, std::size_t count,
                                    std::size_t maxBytes);

}  // namespace glyphmill

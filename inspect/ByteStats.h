// Counts of the byte kinds that decide between empty, binary, ASCII and 8-bit text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace glyphmill {

struct TByteStats {
    std::size_t nul = 0;
    // Below 0x20 but TAB, LF, FF, CR, SUB and ESC, and DEL: what text has little of.
    std::size_t control = 0;
    std::size_t high = 0;  // 0x80 and above
    // Bytes at or above 0x80 followed by the same byte twice: a line drawn in box drawing or blocks
    // (═══, ░░░), which text in letters all but never has.
    std::size_t highRuns = 0;
};

TByteStats CountByteKinds(std::span<const std::uint8_t> bytes);

}  // namespace glyphmill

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
};

TByteStats CountByteKinds(std::span<const std::uint8_t> bytes);

}  // namespace glyphmill

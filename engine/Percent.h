// Progress as a whole percent: part / whole × 100, an exact half going to the even neighbour.
#pragma once

#include <cmath>
#include <cstdint>

namespace glyphmill {

inline int Percent(std::uint64_t part, std::uint64_t whole) {
    // nearbyint rounds half to even in the default rounding mode.
    return static_cast<int>(std::nearbyint(static_cast<double>(part) / static_cast<double>(whole) * 100.0));
}

}  // namespace glyphmill

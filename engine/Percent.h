// Progress as a whole percent: part / whole × 100, an exact half going to the even neighbour.
#pragma once

#include <cstdint>

namespace glyphmill {

// Exact integer arithmetic: in floating point an exact half such as 23/40 × 100 = 57.5 comes out
// as 57.4999… and would round the wrong way. 128 bits keep part × 100 exact at any 64-bit size.
inline int Percent(std::uint64_t part, std::uint64_t whole) {
    __extension__ using TWide = unsigned __int128;
    const TWide scaled = static_cast<TWide>(part) * 100;
    auto quotient = static_cast<std::uint64_t>(scaled / whole);
    const TWide twiceRest = (scaled % whole) * 2;
    if (twiceRest > whole || (twiceRest == whole && (quotient & 1) != 0))
        ++quotient;
    return static_cast<int>(quotient);
}

}  // namespace glyphmill

// A count with its noun in English messages ("1 file", "3 files"), one rule for every layer that
// words a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glyphmill {

inline std::string CountText(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace glyphmill

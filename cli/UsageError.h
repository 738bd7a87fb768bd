// Bad usage found after the arguments were parsed: the command says why in one line and ends
// with exit status 2 before any file is touched.
#pragma once

#include <stdexcept>

namespace glyphmill::cli {

class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kExitConverted = 0;
inline constexpr int kExitSomeFailed = 1;
inline constexpr int kExitUsage = 2;

}  // namespace glyphmill::cli

// Bad usage found after the arguments were parsed: the command says why in one line and ends
// with TExitStatus::Usage before any file is touched.
#pragma once

#include <stdexcept>

namespace glyphmill::cli {

class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace glyphmill::cli

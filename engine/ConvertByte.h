// The per-byte transform: preprocess rules, the byte replacement, then one code page table.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "ConvertOptions.h"

namespace glyphmill {

// A replacement text that is not a decimal integer.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Leading spaces, then decimal digits only, up to the largest 32-bit signed integer.
std::int32_t ParseReplaceNumber(const std::string& text);

std::uint8_t ConvertByte(std::uint8_t byte, const TConvertOptions& options);

}  // namespace glyphmill

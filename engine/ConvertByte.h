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

// Where FoldYo folds: the bytes of ё and Ё in a code page, and those of е and Е it writes for
// them; kNoYoByte where the code page has no such letter. The window folds Windows-1251's bytes
// whatever the text; the command's conversions fold the text's own.
inline constexpr std::uint16_t kNoYoByte = 0x100;
struct TYoBytes {
    std::uint16_t yo = kNoYoByte, capitalYo = kNoYoByte, ye = kNoYoByte, capitalYe = kNoYoByte;
    bool operator==(const TYoBytes&) const = default;
};
inline constexpr TYoBytes kWindowsYo{0xB8, 0xA8, 0xE5, 0xC5};

std::uint8_t ConvertByte(std::uint8_t byte, const TConvertOptions& options);
// The same, with the fold of the code page `yo`.
std::uint8_t ConvertByte(std::uint8_t byte, const TConvertOptions& options, const TYoBytes& yo);

}  // namespace glyphmill

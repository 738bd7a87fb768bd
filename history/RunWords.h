// A run as the user reads it: its options in words and its date.
#pragma once

#include <cstdint>
#include <string>

#include "ConvertOptions.h"

namespace glyphmill {

// "DOS 866 -> WIN 1251", "Fargus -> DOS, ёЁ = еЕ", "no conversion": the ticked rules in the
// window's order, then the code page.
std::string OptionsInWords(const TConvertOptions& options);

// "2026-12-15 14:03", local time.
std::string RunDate(std::int64_t secondsSinceEpoch);

}  // namespace glyphmill

// How much likelier a reading of the bytes is where they draw a screen in pseudo-graphics: lines and
// columns of box drawing and blocks, as DOS read-me files, menus and game screens are.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "Layouts.h"

namespace glyphmill {

// What each layout's reading gains by the screen that its box drawing and blocks draw
// (DrawingGlyphs.h), in the letter model's scaled log-likelihood (kScoreScale); 0 for a layout that
// reads no line of one character (═══, ░░░) in the bytes.
std::array<std::int64_t, kLayoutCount> DrawingScores(std::span<const std::uint8_t> bytes);

}  // namespace glyphmill

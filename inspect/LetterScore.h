// The model of Russian text that the detection scores a layout with: every byte falls in a class
// (a letter and its case, a boundary, a Latin letter, a sign, an unused byte), and each pair of
// neighbouring classes has a score, the log-likelihood of the pair in Russian text.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

#include "Layouts.h"
#include "ModelLetters.h"

namespace glyphmill {

// Score classes: 0..32 lower-case letters, 33..65 upper-case letters, then these.
inline constexpr int kClassBoundary = 66;
inline constexpr int kClassLatin = 67;
inline constexpr int kClassSign = 68;
inline constexpr int kClassUnused = 69;
// The X of RUS: the capital Х or a Latin X, whichever fits.
inline constexpr int kClassLatinX = 70;
// The letters of kStandIns, lower-case then upper-case: scored as their Russian letters, at a cost.
inline constexpr int kClassStandIn = 71;
inline constexpr int kStandInCount = static_cast<int>(std::size(kStandIns));
inline constexpr int kClassCount = kClassStandIn + 2 * kStandInCount;

// Scores are natural logarithms scaled by this factor and rounded, so that sums are exact and the
// scores of layouts that see the same classes tie exactly.
inline constexpr int kScoreScale = 64;

struct TLetterScore {
    // classOf[LayoutIndex(layout)][byte]
    std::array<std::array<std::uint8_t, 256>, kLayoutCount> classOf;
    // pair[previous class * kClassCount + class]
    std::array<std::int16_t, kClassCount * kClassCount> pair;
};

// Built once, on first use, from the letter-pair counts of LetterModel.h.
const TLetterScore& LetterScore();

}  // namespace glyphmill

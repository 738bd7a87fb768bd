// The drawing's score: a pass per layout that reads a line of one character in the sample, asked
// only for samples that hold a byte at or above 0x80 three times in a row (TByteStats::highRuns),
// which text in letters all but never does.
#include "DrawingScore.h"

#include <cmath>

#include "DrawingGlyphs.h"
#include "LetterScore.h"

namespace glyphmill {

namespace {

// A glyph of kDrawingGlyphs by its place plus one, kOtherSign for a sign of kLineSigns, 0 for a byte
// that draws nothing: a letter, another sign, an unused byte, ASCII.
using TGlyphOf = std::array<std::array<std::uint8_t, 256>, kLayoutCount>;
constexpr std::uint8_t kOtherSign = 255;

const TGlyphOf& GlyphOf() {
    static const TGlyphOf glyphs = [] {
        TGlyphOf g{};
        for (std::size_t l = 0; l < kLayoutCount; ++l) {
            const TLayout layout = kLayouts[l];
            for (int b = 0x80; b < 256; ++b) {
                const auto byte = static_cast<std::uint8_t>(b);
                if (LetterOf(layout, byte) != 0 || IsUnusedByte(layout, byte))
                    continue;
                const auto c = CharacterOf(EncodingOf(CodePageOf(layout)), ToDos866(layout, byte));
                if (!c)
                    continue;
                if (kLineSigns.find(*c) != std::u16string_view::npos)
                    g[l][byte] = kOtherSign;
                for (std::size_t k = 0; k < std::size(kDrawingGlyphs); ++k)
                    if (*c == kDrawingGlyphs[k].character)
                        g[l][byte] = static_cast<std::uint8_t>(k + 1);
            }
        }
        return g;
    }();
    return glyphs;
}

// Side by side: the left one's arm meets the right one's, or two blocks.
bool Joins(const TDrawingGlyph& left, const TDrawingGlyph& right) {
    return (left.block && right.block) || (left.right != 0 && left.right == right.left);
}

// One above the other, in the same column.
bool Stacks(const TDrawingGlyph& above, const TDrawingGlyph& below) {
    return (above.block && below.block) || (above.down != 0 && above.down == below.up);
}

std::int64_t Scaled(double nats) { return std::llround(nats * kScoreScale); }

std::int64_t ScoreLayout(const std::array<std::uint8_t, 256>& glyphOf, std::span<const std::uint8_t> bytes) {
    const std::int64_t join = Scaled(kDrawingScores.join), signRun = Scaled(kDrawingScores.signRun),
                       column = Scaled(kDrawingScores.column);
    const auto glyph = [](std::uint8_t g) -> const TDrawingGlyph& { return kDrawingGlyphs[g - 1]; };
    // The glyph in each column of the line above and of this line, and how many glyphs stacked end
    // there.
    std::array<std::uint8_t, kDrawingColumns> above{}, aboveChain{}, line{}, lineChain{};
    std::int64_t score = 0;
    const std::size_t size = bytes.size();
    for (std::size_t start = 0; start < size;) {
        std::size_t end = start;
        while (end < size && bytes[end] != '\n')
            ++end;
        line.fill(0);
        lineChain.fill(0);
        std::size_t previousRun = 0;
        for (std::size_t i = start; i < end;) {
            std::size_t next = i + 1;
            while (next < end && bytes[next] == bytes[i])
                ++next;
            const std::size_t run = next - i;
            for (std::size_t k = i; k < next; ++k) {
                const std::uint8_t g = glyphOf[bytes[k]];
                if (g == 0)
                    continue;
                const bool sign = g == kOtherSign;
                if (k > i) {
                    // The same character as on its left: a line of it, if it draws one.
                    if (run >= kDrawnRun && (sign || Joins(glyph(g), glyph(g))))
                        score += sign ? signRun : join;
                } else if (k > start) {
                    const std::uint8_t left = glyphOf[bytes[k - 1]];
                    if (!sign && left != 0 && left != kOtherSign && Joins(glyph(left), glyph(g)) &&
                        (run >= kDrawnRun || previousRun >= kDrawnRun))
                        score += join;
                }
                const std::size_t col = k - start;
                if (!sign && col < kDrawingColumns) {
                    std::uint8_t chain = 1;
                    if (above[col] != 0 && Stacks(glyph(above[col]), glyph(g)))
                        chain = static_cast<std::uint8_t>(aboveChain[col] < 255 ? aboveChain[col] + 1 : 255);
                    // The third of a column pays for the two above it, which had nothing to stand on.
                    if (chain == 3)
                        score += 2 * column;
                    else if (chain > 3)
                        score += column;
                    line[col] = g;
                    lineChain[col] = chain;
                }
            }
            previousRun = run;
            i = next;
        }
        above = line;
        aboveChain = lineChain;
        start = end + 1;
    }
    return score;
}

}  // namespace

std::array<std::int64_t, kLayoutCount> DrawingScores(std::span<const std::uint8_t> bytes) {
    // The bytes that stand three times in a row. A layout reads a line drawn in the bytes only where
    // one of them draws a line of itself (═══, ───, ░░░, or no-break spaces, dashes): otherwise it is a
    // text with a few such letters ("ГГГГ-ММ-ДД"), and its pass would cost much and gain nothing.
    std::array<bool, 256> runs{};
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i)
        runs[bytes[i]] = runs[bytes[i]] || (bytes[i] >= 0x80 && bytes[i + 1] == bytes[i] && bytes[i + 2] == bytes[i]);
    std::array<std::int64_t, kLayoutCount> scores{};
    for (std::size_t l = 0; l < kLayoutCount; ++l) {
        const auto& glyphOf = GlyphOf()[l];
        bool drawsLine = false;
        for (int b = 0x80; b < 256; ++b) {
            const std::uint8_t g = glyphOf[static_cast<std::size_t>(b)];
            drawsLine = drawsLine || (runs[static_cast<std::size_t>(b)] && g != 0 &&
                                      (g == kOtherSign || Joins(kDrawingGlyphs[g - 1], kDrawingGlyphs[g - 1])));
        }
        if (drawsLine)
            scores[l] = ScoreLayout(glyphOf, bytes);
    }
    return scores;
}

}  // namespace glyphmill

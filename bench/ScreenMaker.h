// Screens drawn in pseudo-graphics for the detection benchmark, as DOS read-me files, menus and game
// screens are: frames in ═ ║ around a title or a menu, tables in ─ │ ┬ ┴, separators, shaded bars
// ░ ▒ ▓ █, around lines of prose; or the drawing alone. Only characters that every code page with box
// drawing has (DOS 866, KOI8-R, KOI8-U, CP1125, CP855), so that one screen is written in each.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace glyphmill::bench {

class TScreenMaker {
public:
    // Prose is taken from `texts` (plain text), word by word, in turn.
    TScreenMaker(const std::vector<std::u32string>& texts, std::uint32_t seed);

    // A screen of a few drawn parts and 0 to `maxProseLines` lines of prose, in random order.
    std::u32string Screen(std::size_t maxProseLines);
    // The drawing of a screen without a letter: frames, empty tables, bars, numbers.
    std::u32string DrawingOnly();

private:
    std::u32string Words(std::size_t width, bool upper = false);
    std::u32string Frame();
    std::u32string Menu();
    std::u32string Table(bool letters);
    std::u32string Bar();
    std::u32string Separator();
    std::u32string Prose(std::size_t lines, bool framed);
    std::size_t Pick(std::size_t low, std::size_t high);

    std::vector<std::u32string> words_;
    std::size_t next_ = 0;
    std::mt19937 random_;
};

}  // namespace glyphmill::bench

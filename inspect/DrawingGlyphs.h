// The box-drawing and block characters of the registry's code pages, with the arms each one draws
// towards its neighbours: what the detection knows of a screen drawn in pseudo-graphics.
#pragma once

#include <cstdint>
#include <string_view>

namespace glyphmill {

// An arm's line: none, single or double.
struct TDrawingGlyph {
    char16_t character = 0;
    std::uint8_t left = 0, right = 0, up = 0, down = 0;
    // A block or shade (█ ▄ ░): joins any other block beside or above it, and no line.
    bool block = false;
};

// Every box-drawing and block character of DOS 866, KOI8-R, KOI8-U, CP1125 and CP855 (the arms as
// the characters' Unicode names give them).
inline constexpr TDrawingGlyph kDrawingGlyphs[] = {
    {u'─', 1, 1, 0, 0, false}, {u'│', 0, 0, 1, 1, false}, {u'┌', 0, 1, 0, 1, false}, {u'┐', 1, 0, 0, 1, false},
    {u'└', 0, 1, 1, 0, false}, {u'┘', 1, 0, 1, 0, false}, {u'├', 0, 1, 1, 1, false}, {u'┤', 1, 0, 1, 1, false},
    {u'┬', 1, 1, 0, 1, false}, {u'┴', 1, 1, 1, 0, false}, {u'┼', 1, 1, 1, 1, false}, {u'═', 2, 2, 0, 0, false},
    {u'║', 0, 0, 2, 2, false}, {u'╒', 0, 2, 0, 1, false}, {u'╓', 0, 1, 0, 2, false}, {u'╔', 0, 2, 0, 2, false},
    {u'╕', 2, 0, 0, 1, false}, {u'╖', 1, 0, 0, 2, false}, {u'╗', 2, 0, 0, 2, false}, {u'╘', 0, 2, 1, 0, false},
    {u'╙', 0, 1, 2, 0, false}, {u'╚', 0, 2, 2, 0, false}, {u'╛', 2, 0, 1, 0, false}, {u'╜', 1, 0, 2, 0, false},
    {u'╝', 2, 0, 2, 0, false}, {u'╞', 0, 2, 1, 1, false}, {u'╟', 0, 1, 2, 2, false}, {u'╠', 0, 2, 2, 2, false},
    {u'╡', 2, 0, 1, 1, false}, {u'╢', 1, 0, 2, 2, false}, {u'╣', 2, 0, 2, 2, false}, {u'╤', 2, 2, 0, 1, false},
    {u'╥', 1, 1, 0, 2, false}, {u'╦', 2, 2, 0, 2, false}, {u'╧', 2, 2, 1, 0, false}, {u'╨', 1, 1, 2, 0, false},
    {u'╩', 2, 2, 2, 0, false}, {u'╪', 2, 2, 1, 1, false}, {u'╫', 1, 1, 2, 2, false}, {u'╬', 2, 2, 2, 2, false},
    {u'▀', 0, 0, 0, 0, true},  {u'▄', 0, 0, 0, 0, true},  {u'█', 0, 0, 0, 0, true},  {u'▌', 0, 0, 0, 0, true},
    {u'▐', 0, 0, 0, 0, true},  {u'░', 0, 0, 0, 0, true},  {u'▒', 0, 0, 0, 0, true},  {u'▓', 0, 0, 0, 0, true},
};

// The other signs that a text repeats to draw a line or to pad one: the no-break space, the dashes,
// the ellipsis and the dots. A run of another sign (£££, «««) is no line.
inline constexpr std::u16string_view kLineSigns = u"\u00A0\u2013\u2014\u2015\u2026\u00B7\u2022\u2219";

// What a drawn screen gives a reading, in nats: the box drawing it holds costs as any sign between
// other characters does (LetterScore.cpp), and each of these gives back about what that cost.
struct TDrawingScores {
    // Two characters that join side by side (═╗, ──, ░▒), where one of them is in a run of at least
    // kDrawnRun of one character: a drawn line. Letters never repeat three times in a word, so a
    // reading that makes letters into box drawing seldom gets this.
    double join = 8.0;
    // A run of a sign of kLineSigns is a line too (padding, a rule of dashes), each character joining the
    // one before it: a line of no-break spaces in Windows-1251 is KOI8-R's ═══, and the letters around
    // it must decide. A little less than box drawing's, so that a line alone is read as drawn where
    // it is long, and as not sure where it is short.
    double signRun = 7.5;
    // A character that joins the one above it in the same column, where that one joins the one above
    // it too (the sides of a frame, a table's columns, a bar a few lines high). A line that begins and
    // ends in box drawing (║ text ║) gains nothing more: such lines stand in columns, and a score of
    // their own (2 nats) set no generated screen of the benchmark right that the columns had not.
    double column = 8.0;
};
inline constexpr TDrawingScores kDrawingScores{};
inline constexpr int kDrawnRun = 3;
// Columns as a screen is wide: what lies further right is not looked at for columns.
inline constexpr int kDrawingColumns = 256;

}  // namespace glyphmill

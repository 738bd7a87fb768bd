// The screens of ScreenMaker.h, made by a seeded generator so that every run measures the same ones.
#include "ScreenMaker.h"

#include <algorithm>

namespace glyphmill::bench {

namespace {

std::u32string Repeat(char32_t c, std::size_t n) { return std::u32string(n, c); }

// Text longer than the width is not cut, so a caller must fit it first or the right edge of its
// frame moves out.
std::u32string Pad(std::u32string text, std::size_t width) {
    if (text.size() < width)
        text.append(width - text.size(), U' ');
    return text;
}

// The distance between the cases differs by block: 0x20 for а to я, 0x50 for і, ї and є (0x456
// becomes 0x406), and one for ґ. Each character maps to one character, so a line keeps its length.
char32_t Upper(char32_t c) {
    if (c >= U'а' && c <= U'я')
        return c - 0x20;
    if (c == U'ё')
        return U'Ё';
    if (c == U'і' || c == U'ї' || c == U'є')
        return c - 0x50;
    if (c == U'ґ')
        return U'Ґ';
    if (c >= 'a' && c <= 'z')
        return c - 0x20;
    return c;
}

}  // namespace

TScreenMaker::TScreenMaker(const std::vector<std::u32string>& texts, std::uint32_t seed) : random_(seed) {
    for (const auto& text : texts) {
        std::u32string word;
        for (const char32_t c : text) {
            if (c == U' ' || c == U'\n' || c == U'\t') {
                // Words of more than 20 characters are left out whole, not shortened.
                if (!word.empty() && word.size() <= 20)
                    words_.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
    }
    // Words takes an index modulo the size of this list, so it must not stay empty.
    if (words_.empty())
        words_.push_back(U"текст");
    // Starts at a random word, so that makers with different seeds need not begin with the same
    // prose.
    next_ = Pick(0, words_.size() - 1);
}

// Both ends are included, and low must not exceed high. Every part draws from the one generator,
// so adding, removing or moving a call changes what is drawn after it for the same seed.
std::size_t TScreenMaker::Pick(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
}

// Fills a line greedily and leaves next_ on the first word that did not fit, so the next call goes
// on from there, wrapping round at the end of the list. The line may come out shorter than the
// width; callers that need a straight edge pad it.
std::u32string TScreenMaker::Words(std::size_t width, bool upper) {
    std::u32string line;
    for (;;) {
        const std::u32string& word = words_[next_];
        // The first word is taken whatever its length, so each call moves forward; the final
        // substr cuts it if it is too long.
        if (!line.empty() && line.size() + 1 + word.size() > width)
            break;
        next_ = (next_ + 1) % words_.size();
        if (!line.empty())
            line += U' ';
        line += word;
        if (line.size() >= width)
            break;
    }
    if (upper)
        std::transform(line.begin(), line.end(), line.begin(), Upper);
    return line.substr(0, width);
}

// ╔══════╗ ║ TITLE ║ ╚══════╝, indented or not.
std::u32string TScreenMaker::Frame() {
    const std::u32string title = Words(Pick(8, 40), true);
    const std::u32string indent = Repeat(U' ', Pick(0, 1) ? Pick(1, 20) : 0);
    // The two extra columns are the blanks on either side of the title: a title of 10 needs 12 ═.
    const std::size_t w = title.size() + 2;
    return indent + U"╔" + Repeat(U'═', w) + U"╗\n" + indent + U"║ " + title + U" ║\n" + indent + U"╚" +
           Repeat(U'═', w) + U"╝\n";
}

// A framed menu of numbered items, with a separator under its title.
std::u32string TScreenMaker::Menu() {
    const std::size_t items = Pick(2, 8), w = Pick(24, 50);
    std::u32string menu = U"╔" + Repeat(U'═', w) + U"╗\n║" + Pad(U" " + Words(w - 2, true), w) + U"║\n╠" +
                          Repeat(U'═', w) + U"╣\n";
    // The blank, digit, full stop and blank take four columns and the words at most w - 6, which
    // leaves at least two blanks before the right edge.
    for (std::size_t i = 1; i <= items; ++i)
        menu += U"║" + Pad(U" " + std::u32string(1, U'0' + static_cast<char32_t>(i % 10)) + U". " + Words(w - 6), w) +
                U"║\n";
    return menu + U"╚" + Repeat(U'═', w) + U"╝\n";
}

// ┌───┬───┐ │ a │ b │ ├───┼───┤ ... └───┴───┘, with words or numbers in the cells.
std::u32string TScreenMaker::Table(bool letters) {
    const std::size_t columns = Pick(2, 4), rows = Pick(1, 6);
    std::vector<std::size_t> widths;
    // The widths are fixed before any line is drawn, so that the rules and the cells of all rows
    // line up.
    for (std::size_t c = 0; c < columns; ++c)
        widths.push_back(Pick(5, 16));
    const auto rule = [&](char32_t left, char32_t middle, char32_t right) {
        std::u32string line(1, left);
        for (std::size_t c = 0; c < columns; ++c)
            line += Repeat(U'─', widths[c]) + (c + 1 < columns ? middle : right);
        return line + U"\n";
    };
    std::u32string table = rule(U'┌', U'┬', U'┐');
    for (std::size_t r = 0; r < rows; ++r) {
        // A rule may come between two rows but not above the first, where the top border already
        // stands.
        if (r > 0 && Pick(0, 1))
            table += rule(U'├', U'┼', U'┤');
        table += U"│";
        for (std::size_t c = 0; c < columns; ++c) {
            std::u32string cell;
            // With letters the first column holds words, and each other cell does so two times in
            // three; without them all cells are numbers.
            if (letters && (c == 0 || Pick(0, 2) > 0))
                cell = Words(widths[c] - 2);
            else {
                // At most four digits, which with the leading blank fit the narrowest column of 5.
                const std::size_t n = Pick(0, 9999);
                for (const char ch : std::to_string(n))
                    cell += static_cast<char32_t>(ch);
            }
            table += Pad(U" " + cell, widths[c]) + U"│";
        }
        table += U"\n";
    }
    return table + rule(U'└', U'┴', U'┘');
}

// A shaded bar: a progress line, or a gradient a line or a few high.
std::u32string TScreenMaker::Bar() {
    if (Pick(0, 1)) {
        const std::size_t done = Pick(1, 30), left = Pick(1, 30);
        // The percentage, 10 to 90, is drawn apart from the two lengths and need not match the
        // filled share.
        return Repeat(U'█', done) + Repeat(U'░', left) + U" " + std::u32string(1, U'0' + static_cast<char32_t>(Pick(1, 9))) +
               U"0%\n";
    }
    // Each of the four shades is n wide, so a gradient line has 12 to 48 characters.
    const std::size_t n = Pick(3, 12), lines = Pick(1, 3);
    std::u32string bar;
    for (std::size_t i = 0; i < lines; ++i)
        bar += Repeat(U'░', n) + Repeat(U'▒', n) + Repeat(U'▓', n) + Repeat(U'█', n) + U"\n";
    return bar;
}

std::u32string TScreenMaker::Separator() { return Repeat(Pick(0, 1) ? U'─' : U'═', Pick(20, 78)) + U"\n"; }

// Lines of prose, plain or each between │ and │.
std::u32string TScreenMaker::Prose(std::size_t lines, bool framed) {
    // The frame adds four columns, so the widest framed line is 80.
    const std::size_t width = Pick(30, 76);
    std::u32string prose;
    if (framed)
        prose += U"┌" + Repeat(U'─', width + 2) + U"┐\n";
    for (std::size_t i = 0; i < lines; ++i) {
        const std::u32string line = Words(width);
        prose += framed ? U"│ " + Pad(line, width) + U" │\n" : line + U"\n";
    }
    if (framed)
        prose += U"└" + Repeat(U'─', width + 2) + U"┘\n";
    return prose;
}

std::u32string TScreenMaker::Screen(std::size_t maxProseLines) {
    std::vector<std::u32string> parts;
    const std::size_t drawn = Pick(1, 3);
    for (std::size_t i = 0; i < drawn; ++i) {
        switch (Pick(0, 4)) {
        case 0:
            parts.push_back(Frame());
            break;
        case 1:
            parts.push_back(Menu());
            break;
        case 2:
            parts.push_back(Table(true));
            break;
        case 3:
            parts.push_back(Bar());
            break;
        default:
            parts.push_back(Separator());
            break;
        }
    }
    // A maximum of 0 gives a screen without prose lines. When there are some, one time in four
    // they are framed.
    const std::size_t prose = Pick(0, maxProseLines);
    if (prose > 0)
        parts.push_back(Prose(prose, Pick(0, 3) == 0));
    // A title frame first, as most screens have one; the rest in any order.
    std::shuffle(parts.begin(), parts.end(), random_);
    // Inserted after the shuffle so that it stays on top; the shuffled parts may hold further
    // frames.
    if (Pick(0, 1))
        parts.insert(parts.begin(), Frame());
    std::u32string screen;
    for (const auto& part : parts)
        screen += part;
    return screen;
}

// Calls nothing that takes words, so next_ stays where it was, though the generator moves on.
std::u32string TScreenMaker::DrawingOnly() {
    std::u32string screen;
    const std::size_t parts = Pick(1, 3);
    for (std::size_t i = 0; i < parts; ++i) {
        switch (Pick(0, 2)) {
        case 0: {
            // A height of 0 gives a box of just its top and bottom borders.
            const std::size_t w = Pick(3, 40), h = Pick(0, 4);
            screen += U"╔" + Repeat(U'═', w) + U"╗\n";
            for (std::size_t k = 0; k < h; ++k)
                screen += U"║" + Repeat(U' ', w) + U"║\n";
            screen += U"╚" + Repeat(U'═', w) + U"╝\n";
            break;
        }
        case 1:
            screen += Table(false);
            break;
        default:
            screen += Bar();
            break;
        }
    }
    return screen;
}

}  // namespace glyphmill::bench

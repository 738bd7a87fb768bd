// The letters the detection's model of text knows: the Russian alphabet, and the letters of the
// Ukrainian and Belarusian alphabets that Russian lacks, each scored as the Russian letter it
// stands beside in words (the model counts Russian text only).
#pragma once

#include <cstdint>
#include <iterator>

namespace glyphmill {

// A letter that Russian lacks, and the Russian letter whose neighbours it shares most: і follows
// consonants as и does; ї and є follow vowels or start a word (мої, моє), as й and е do; ґ is a г;
// the Belarusian ў follows vowels (праўда, воўк) and seldom starts a word, as й. (Not в, which
// stands alone as і does: DOS 866 writes ў where CP1125 writes і.)
// Each costs a reading that needs it this many nats (the Russian text the counts come from has
// none): і, the commonest of them (in Ukrainian and Belarusian text about as common as и in
// Russian), half what the rarer ones cost. Measured on the Ukrainian pieces of the detection
// benchmark: 3 nats for і took a KOI8-U і between capitals (МіБ) for a KOI8-R box-drawing sign and
// a Mac Cyrillic і for Windows-1251's ґ; 1.25 to 1.5 nats set those right and leave every Russian
// piece as it was, 1 nat loses an ISO-8859-5 snippet.
struct TStandIn {
    char32_t lower = 0, upper = 0;
    char32_t russian = 0;
    double cost = -3.0;
};
inline constexpr TStandIn kStandIns[] = {
    {U'і', U'І', U'и', -1.5}, {U'ї', U'Ї', U'й'}, {U'є', U'Є', U'е'}, {U'ґ', U'Ґ', U'г'}, {U'ў', U'Ў', U'й'},
};

// Model symbols: the 33 lower-case letters а..я (ё after е), then a boundary (anything else),
// then a Latin letter. Upper-case letters share their lower-case letter's symbol, and a letter
// of kStandIns its Russian letter's.
inline constexpr int kBoundarySymbol = 33;
inline constexpr int kLatinSymbol = 34;

// 0..32 for а..я (ё after е), whatever the case; the Russian letter's for a letter of kStandIns;
// -1 for anything else.
constexpr int LetterSymbol(char32_t c) {
    for (const TStandIn& s : kStandIns)
        if (c == s.lower || c == s.upper)
            c = s.russian;
    if (c == U'ё' || c == U'Ё')
        return 6;
    if (c >= U'а' && c <= U'я') {
        const int i = static_cast<int>(c - U'а');
        return i < 6 ? i : i + 1;
    }
    if (c >= U'А' && c <= U'Я') {
        const int i = static_cast<int>(c - U'А');
        return i < 6 ? i : i + 1;
    }
    return -1;
}

// The letters whose neighbours the model counts on both sides at once. Fargus writes Х where DOS 866
// writes Ё, and the pairs alone can favour Ё between letters that each meet Ё more often than Х
// ("ВЕРХНИЙ", "ТЕХНИКА" as "ВЕРЁНИЙ", "ТЕЁНИКА": е and р before ё, н after it), where the two
// neighbours together do not.
inline constexpr char32_t kFlankedLetters[] = {U'ё', U'х'};
inline constexpr int kFlankedCount = static_cast<int>(std::size(kFlankedLetters));

// The place in kFlankedLetters of the letter whose symbol this is, or -1.
constexpr int FlankedIndex(int symbol) {
    for (int i = 0; i < kFlankedCount; ++i)
        if (LetterSymbol(kFlankedLetters[i]) == symbol)
            return i;
    return -1;
}

constexpr bool IsUpperLetter(char32_t c) {
    for (const TStandIn& s : kStandIns)
        if (c == s.upper)
            return true;
    return c == U'Ё' || (c >= U'А' && c <= U'Я');
}

}  // namespace glyphmill

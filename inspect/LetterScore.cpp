#include "LetterScore.h"

#include <cmath>
#include <string_view>

#include "LetterModel.h"

namespace glyphmill {

namespace {

// A sign of the code page (box drawing, punctuation) between letters is rare in text but
// legitimate; a byte that the layout leaves unused is nearly proof against the layout.
constexpr double kSignCost = -10.0;
constexpr double kSignRunCost = -8.0;
constexpr double kUnusedCost = -20.0;
// A sign that touches a letter on the side where it stands apart from words (a dash or a closing
// quote right before a letter, an opening quote right after one) is one in twenty or so, where a
// space is the rule. Mac Cyrillic's capitals read as such signs in Windows-1251 ("…сли" for
// "Если"), Windows-1251's in Mac Cyrillic, CP1125's і ї є in DOS 866.
constexpr double kSignTouchCost = -3.0;


// How often a sample begins inside a word rather than at its start (a piece of a longer text, a
// line of a game's table): its first letter is scored by a mixture of its frequency anywhere and
// as a word's first letter. Half and half: measured against all of one or the other.
constexpr double kInsideWord = 0.5;

// How many letters' worth of the pair's estimate the counts of a letter between two given ones are
// taken towards (kFlankedLetters): measured, 5 to 20 do alike, 2 loses a piece.
constexpr double kFlankedPrior = 10.0;

// Add-half smoothing: a pair never seen in the counts is rare, not impossible.
constexpr double kSmoothing = 0.5;

// Case states: after a non-letter, after a lower-case letter, after an upper-case letter.
int CaseState(int cls) {
    if (cls < 33)
        return 1;
    if (cls < 66)
        return 2;
    return 0;
}

int SymbolOfClass(int cls) {
    if (cls < 66)
        return cls % 33;
    return cls == kClassLatin ? kLatinSymbol : kBoundarySymbol;
}

// A letter's class as the counts know it: a letter of kStandIns as its Russian letter.
int RussianClass(int cls) {
    if (cls < kClassStandIn)
        return cls;
    const int index = (cls - kClassStandIn) % kStandInCount;
    const bool upper = cls - kClassStandIn >= kStandInCount;
    return LetterSymbol(kStandIns[index].russian) + (upper ? 33 : 0);
}

int ClassOfLetter(char16_t letter) {
    for (int i = 0; i < kStandInCount; ++i) {
        if (letter == kStandIns[i].lower)
            return kClassStandIn + i;
        if (letter == kStandIns[i].upper)
            return kClassStandIn + kStandInCount + i;
    }
    return LetterSymbol(letter) + (IsUpperLetter(letter) ? 33 : 0);
}

bool IsSignClass(int cls) {
    return cls == kClassSign || cls == kClassSignOpening || cls == kClassSignClosing || cls == kClassSignApart;
}

// The sign class of a character that is neither a letter nor unused.
int SignClass(char16_t c) {
    constexpr std::u16string_view kOpening = u"«„‚‹";
    constexpr std::u16string_view kClosing = u"»”’›…‰™®©°²†‡";
    // Either side: the quotes that open in one language and close in another, spaces, box drawing.
    if (c == u'“' || c == u'‘' || c == 0xA0 || c == 0xAD || c == u'·' || c == u'µ' || c == u'ƒ' ||
        (c >= 0x2500 && c <= 0x25A0))
        return kClassSign;
    if (kOpening.find(c) != std::u16string_view::npos)
        return kClassSignOpening;
    if (kClosing.find(c) != std::u16string_view::npos)
        return kClassSignClosing;
    return kClassSignApart;
}

// A Cyrillic letter the model does not know (the Serbian and Macedonian ђ, љ, ѕ, џ...) occurs in
// Russian and Ukrainian text no more than an unused byte does: Windows-1251 has them where Mac
// Cyrillic has capitals, and Mac Cyrillic where Windows-1251 has capitals.
bool IsForeignLetter(TLayout layout, std::uint8_t byte) {
    const auto c = CharacterOf(EncodingOf(CodePageOf(layout)), ToDos866(layout, byte));
    return c && *c >= 0x400 && *c <= 0x4FF && LetterSymbol(*c) < 0;
}

TLetterScore Build() {
    TLetterScore score{};
    for (std::size_t l = 0; l < kLayoutCount; ++l) {
        const TLayout layout = kLayouts[l];
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<std::uint8_t>(b);
            const char16_t letter = LetterOf(layout, byte);
            int cls = kClassBoundary;
            if (letter != 0)
                cls = ClassOfLetter(letter);
            else if (IsUnusedByte(layout, byte) || IsForeignLetter(layout, byte))
                cls = kClassUnused;
            else if (b >= 0x80)
                cls = SignClass(CharacterOf(EncodingOf(CodePageOf(layout)), ToDos866(layout, byte)).value_or(0));
            else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))
                cls = kClassLatin;
            // A layout that writes a letter as an ASCII letter (RUS's Х as the Latin X) reads it as
            // either; the model knows that ambiguity for the capital Х only.
            if (letter != 0 && b < 0x80)
                cls = letter == u'Х' ? kClassLatinX : kClassLatin;
            score.classOf[l][static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(cls);
        }
    }

    // log P(next symbol | previous symbol) and log P(case | case state), from the counts.
    std::array<std::array<double, kModelSymbols>, kModelSymbols> next{};
    for (std::size_t a = 0; a < kModelSymbols; ++a) {
        double total = 0;
        for (std::size_t b = 0; b < kModelSymbols; ++b)
            total += kPairCounts[a][b] + kSmoothing;
        for (std::size_t b = 0; b < kModelSymbols; ++b)
            next[a][b] = std::log((kPairCounts[a][b] + kSmoothing) / total);
    }
    std::array<std::array<double, 2>, 3> caseOf{};
    for (std::size_t s = 0; s < 3; ++s) {
        const double total = kCaseCounts[s][0] + kCaseCounts[s][1] + 2 * kSmoothing;
        for (std::size_t c = 0; c < 2; ++c)
            caseOf[s][c] = std::log((kCaseCounts[s][c] + kSmoothing) / total);
    }

    // The same after a context of TCaseContext, and the frequency of each symbol and case overall.
    std::array<std::array<double, 2>, kCaseContexts> caseInContext{};
    for (std::size_t s = 0; s < kCaseContexts; ++s) {
        auto counts = kCaseContextCounts[s];
        if (s == TCaseContext::kLineStartAfterUnseen)
            for (const std::size_t line : {TCaseContext::kLineStart, TCaseContext::kLineStartAfterShort})
                for (std::size_t c = 0; c < 2; ++c)
                    counts[c] += kCaseContextCounts[line][c];
        const double total = counts[0] + counts[1] + 2 * kSmoothing;
        for (std::size_t c = 0; c < 2; ++c)
            caseInContext[s][c] = std::log((counts[c] + kSmoothing) / total);
    }
    std::array<double, kModelSymbols> symbolShare{};
    double symbols = 0;
    for (std::size_t a = 0; a < kModelSymbols; ++a)
        for (std::size_t b = 0; b < kModelSymbols; ++b) {
            symbolShare[b] += kPairCounts[a][b] + kSmoothing;
            symbols += kPairCounts[a][b] + kSmoothing;
        }
    std::array<double, 2> caseShare{};
    for (std::size_t c = 0; c < 2; ++c)
        caseShare[c] = kCaseCounts[0][c] + kCaseCounts[1][c] + kCaseCounts[2][c] + kSmoothing;
    const double letters = caseShare[0] + caseShare[1];
    for (std::size_t c = 0; c < 2; ++c)
        caseShare[c] = std::log(caseShare[c] / letters);
    // The pair scores' case state for each context: after a non-letter, a lower-case or an upper-case letter.
    constexpr std::size_t kPairState[kCaseContexts] = {0, 0, 0, 1, 2, 2, 2, 0, 0, 0, 0};
    for (std::size_t s = 0; s < kCaseContexts; ++s)
        for (std::size_t c = 0; c < 2; ++c)
            score.caseInContext[s][c] =
                static_cast<std::int16_t>(std::lround((caseInContext[s][c] - caseOf[kPairState[s]][c]) * kScoreScale));
    // The case of any letter and of a word's first letter before a word in capitals or not; with
    // no next word, the case overall and after a non-letter.
    std::array<std::array<std::array<double, 2>, 2>, kNextWordKinds> caseBefore{};
    for (std::size_t n = 0; n < kNextWordKinds; ++n)
        for (std::size_t first = 0; first < 2; ++first)
            for (std::size_t c = 0; c < 2; ++c) {
                if (n == kNoNextWord) {
                    caseBefore[n][first][c] = first ? caseOf[0][c] : caseShare[c];
                    continue;
                }
                const auto& counts = kCaseBeforeWordCounts[n][first];
                caseBefore[n][first][c] = std::log((counts[c] + kSmoothing) / (counts[0] + counts[1] + 2 * kSmoothing));
            }
    for (int cls = 0; cls < kClassCount; ++cls) {
        const int b = RussianClass(cls);
        if (b >= kClassBoundary)
            continue;
        const auto symbol = static_cast<std::size_t>(b % 33);
        const std::size_t upper = b < 33 ? 0 : 1;
        // What the pair scores gave it.
        const double asFirst = next[kBoundarySymbol][symbol] + caseOf[0][upper];
        for (std::size_t n = 0; n < kNextWordKinds; ++n) {
            const double anywhere = std::log(symbolShare[symbol] / symbols) + caseBefore[n][0][upper];
            const double first = next[kBoundarySymbol][symbol] + caseBefore[n][1][upper];
            score.startOfSample[n][static_cast<std::size_t>(cls)] = static_cast<std::int16_t>(
                std::lround((std::log(kInsideWord * std::exp(anywhere) + (1 - kInsideWord) * std::exp(first)) - asFirst) *
                            kScoreScale));
        }
    }

    // A letter between two others: log P(after | before, letter) less the pair score's log P(after |
    // letter). The counts after a given pair are few (34 of р ё in all), so they are taken towards
    // the pair's estimate by kFlankedPrior letters' worth of it.
    for (int f = 0; f < kFlankedCount; ++f) {
        const auto letter = static_cast<std::size_t>(LetterSymbol(kFlankedLetters[f]));
        for (std::size_t a = 0; a < kModelSymbols; ++a) {
            double seen = 0;
            for (std::size_t b = 0; b < kModelSymbols; ++b)
                seen += kFlankedCounts[static_cast<std::size_t>(f)][a][b];
            for (std::size_t b = 0; b < kModelSymbols; ++b) {
                const double pair = std::exp(next[letter][b]);
                const double flanked =
                    (kFlankedCounts[static_cast<std::size_t>(f)][a][b] + kFlankedPrior * pair) / (seen + kFlankedPrior);
                score.flanked[static_cast<std::size_t>(f)][a][b] =
                    static_cast<std::int16_t>(std::lround((std::log(flanked) - next[letter][b]) * kScoreScale));
            }
        }
    }
    for (int cls = 0; cls < kClassCount; ++cls) {
        const int r = RussianClass(cls);
        const auto c = static_cast<std::size_t>(cls);
        score.flankedOf[c] = static_cast<std::int8_t>(r < kClassBoundary ? FlankedIndex(r % 33) : -1);
        score.symbolOf[c] = static_cast<std::uint8_t>(
            r < kClassBoundary ? r % 33 : r == kClassLatin || r == kClassLatinX ? kLatinSymbol : kBoundarySymbol);
    }

    for (int original = 0; original < kClassCount; ++original) {
        const int a = RussianClass(original);
        const bool fromLetter = a < 66;
        const auto from = static_cast<std::size_t>(SymbolOfClass(a));
        for (int to = 0; to < kClassCount; ++to) {
            const int b = RussianClass(to);
            // A letter of kStandIns: a reading that needs it is less likely than one by Russian
            // letters that fit as well.
            double value = to >= kClassStandIn ? kStandIns[(to - kClassStandIn) % kStandInCount].cost : 0;
            if (b < 66) {
                value += next[from][static_cast<std::size_t>(b % 33)] +
                         caseOf[static_cast<std::size_t>(CaseState(a))][b < 33 ? 0 : 1];
                if (a == kClassSignClosing || a == kClassSignApart)
                    value += kSignTouchCost;
            } else if (IsSignClass(b)) {
                value = (fromLetter ? next[from][kBoundarySymbol] : 0) + (IsSignClass(a) ? kSignRunCost : kSignCost);
                if (fromLetter && (b == kClassSignOpening || b == kClassSignApart))
                    value += kSignTouchCost;
            } else if (b == kClassUnused) {
                value = (fromLetter ? next[from][kBoundarySymbol] : 0) + kUnusedCost;
            } else if (fromLetter) {
                value = next[from][static_cast<std::size_t>(SymbolOfClass(b))];
            }
            // Between non-letters nothing is scored: it is the same in every layout.
            score.pair[static_cast<std::size_t>(original * kClassCount + to)] =
                static_cast<std::int16_t>(std::lround(value * kScoreScale));
        }
    }
    // RUS writes Х as the Latin X, so its X is whichever of the two fits its neighbours better.
    // Read as Latin it scores a hair below the Latin X of the other layouts: equal scores are
    // kept for layouts that read the bytes alike, and the others read it as Latin for certain.
    const auto at = [&score](int a, int b) -> std::int16_t& {
        return score.pair[static_cast<std::size_t>(a * kClassCount + b)];
    };
    constexpr int kUpperKha = 33 + 22;
    const auto either = [](std::int16_t kha, std::int16_t latin) {
        return std::max<std::int16_t>(kha, static_cast<std::int16_t>(latin - 1));
    };
    for (int c = 0; c < kClassCount; ++c) {
        if (c == kClassLatinX)
            continue;
        at(c, kClassLatinX) = either(at(c, kUpperKha), at(c, kClassLatin));
        at(kClassLatinX, c) = either(at(kUpperKha, c), at(kClassLatin, c));
    }
    at(kClassLatinX, kClassLatinX) = either(at(kUpperKha, kUpperKha), at(kClassLatin, kClassLatin));
    return score;
}

}  // namespace

const TLetterScore& LetterScore() {
    static const TLetterScore score = Build();
    return score;
}

}  // namespace glyphmill

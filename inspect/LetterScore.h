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
// Signs by the side on which they touch a word: an opening quote precedes one, a closing quote or
// an ellipsis follows one, a dash or a bullet stands apart. kClassSign is a sign that touches
// words on either side (the quotes “ ‘, a no-break space, box drawing).
inline constexpr int kClassSignOpening = 71;
inline constexpr int kClassSignClosing = 72;
inline constexpr int kClassSignApart = 73;
// The letters of kStandIns, lower-case then upper-case: scored as their Russian letters, at a cost.
inline constexpr int kClassStandIn = 74;
inline constexpr int kStandInCount = static_cast<int>(std::size(kStandIns));
inline constexpr int kClassCount = kClassStandIn + 2 * kStandInCount;

// Scores are natural logarithms scaled by this factor and rounded, so that sums are exact and the
// scores of layouts that see the same classes tie exactly.
inline constexpr int kScoreScale = 64;

// The case of a letter in a context wider than its neighbour: after the end of a sentence (a
// full stop, ! or ? and a space) a capital is likely, at the start of a line seldom, unless the
// line before was of a few words (a heading, a term that the next line explains) or ended in a
// word in Latin letters or a number (an option, a name, a command); after two capitals a small
// letter is all but unheard of (a word in capitals does not end in one), after one it is the rule;
// after a word in capitals the next word begins with a capital far more often than after another.
// A word in Latin letters or a number between the end of a sentence or of a line and a word takes
// its place: the word starts neither. The pair scores know only the neighbour's case. Fed a text
// byte by byte (the byte, and whether the layout reads it as a letter and in which case), it calls
// onLetter(context, upper) for every letter.
inline constexpr int kCaseContexts = 11;
struct TCaseContext {
    enum TKind : std::uint8_t { kNone, kLower, kUpper };
    enum TContext : std::uint8_t {
        kSentenceEnd,
        // At the start of a line after one of more than kShortLineWords words, or one that ended in
        // a comma.
        kLineStart,
        kOtherNonLetter,
        kAfterLower,
        kAfterUpper,
        kAfterUppers,
        // After one upper-case letter that starts a word, when the last word of two letters or more was
        // in capitals: a text in capitals goes on in capitals.
        kAfterUpperInCaps,
        // At the start of a line after one that ended in Latin letters or digits, not in a comma.
        kLineStartAfterLatin,
        // At the start of a line after one of a few words, not ending in a comma.
        kLineStartAfterShort,
        // At the start of a line after one that the text does not show whole (it begins inside it):
        // scored as any line start, whichever of the above it is (the counts of its own are none).
        kLineStartAfterUnseen,
        // After another non-letter, when the last word of two letters or more was in capitals.
        kOtherAfterCaps,
    };
    // In the model's text a line of up to four words is followed by a capital five times in six, one
    // of five words half the time, a longer one once in twenty times.
    static constexpr int kShortLineWords = 4;

    template <typename TOnLetter>
    void Add(std::uint8_t byte, TKind kind, TOnLetter&& onLetter) {
        if (kind == kNone) {
            if (byte == '.' || byte == '!' || byte == '?')
                stop = true;
            else if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r') {
                sentenceEnd = sentenceEnd || stop;
                lineStart = lineStart || byte == '\n';
                lineAfterLatin = lineAfterLatin || (byte == '\n' && latin && !comma);
                if (byte == '\n' && lineWords > 0) {
                    shortLine = lineWords <= kShortLineWords && !comma;
                    unseenLine = !lineBreak;
                    lineWords = 0;
                }
                lineBreak = lineBreak || byte == '\n';
            } else {
                stop = false;
                comma = byte == ',';
                if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
                    sentenceEnd = lineStart = false;
                    latin = true;
                }
            }
            if (previous != kNone && wordLetters >= 2)
                capsWord = wordUppers == wordLetters;
            wordLetters = wordUppers = 0;
            previous = kNone;
            return;
        }
        const TContext context = previous == kLower ? kAfterLower
                                 : previous == kUpper
                                     ? (uppers >= 2                           ? kAfterUppers
                                        : wordLetters == 1 && capsWord ? kAfterUpperInCaps
                                                                              : kAfterUpper)
                                 : sentenceEnd        ? kSentenceEnd
                                 : lineAfterLatin     ? kLineStartAfterLatin
                                 : !lineStart         ? (capsWord ? kOtherAfterCaps : kOtherNonLetter)
                                 : unseenLine         ? kLineStartAfterUnseen
                                 : shortLine          ? kLineStartAfterShort
                                                      : kLineStart;
        onLetter(static_cast<int>(context), kind == kUpper);
        lineWords += previous == kNone;
        uppers = kind == kUpper ? (previous == kUpper ? uppers + 1 : 1) : 0;
        ++wordLetters;
        wordUppers += kind == kUpper;
        previous = kind;
        stop = sentenceEnd = lineStart = latin = lineAfterLatin = comma = false;
    }

    TKind previous = kNone;
    int uppers = 0;
    int wordLetters = 0, wordUppers = 0;
    bool capsWord = false;
    bool stop = false, sentenceEnd = false, lineStart = false;
    // Since the last letter: Latin letters or digits, a line break after them, a comma last.
    bool latin = false, lineAfterLatin = false, comma = false;
    // The words of the line so far, whether a line break was seen, and what the last line that had
    // words was like.
    int lineWords = 0;
    bool lineBreak = false, shortLine = false, unseenLine = true;
};

// The next word of two letters or more after a sample's first letter: not in capitals, in
// capitals, or none in the sample.
enum TNextWord : std::uint8_t { kNextWordNotCaps, kNextWordCaps, kNoNextWord };
inline constexpr std::size_t kNextWordKinds = 3;

struct TLetterScore {
    // classOf[LayoutIndex(layout)][byte]
    std::array<std::array<std::uint8_t, 256>, kLayoutCount> classOf;
    // pair[previous class * kClassCount + class]
    std::array<std::int16_t, kClassCount * kClassCount> pair;
    // What TCaseContext adds to the pair scores: caseInContext[context][upper], the log-likelihood of
    // the case in the context less its log-likelihood after the neighbour alone.
    std::array<std::array<std::int16_t, 2>, kCaseContexts> caseInContext;
    // A sample may begin inside a word (a piece of a longer text): its first letter, scored by the
    // pairs as a word's first, is then scored by its own frequency, its case by the next word's
    // (TNextWord): before a word in capitals a capital is no longer rare. What that adds:
    // startOfSample[next word][class].
    std::array<std::array<std::int16_t, kClassCount>, kNextWordKinds> startOfSample;
    // A letter of kFlankedLetters is scored by both its neighbours at once: what that adds to the
    // pair scores, flanked[letter][symbol before][symbol after] (ModelLetters.h's symbols), where
    // flankedOf[class] is the class's place in kFlankedLetters or -1, symbolOf[class] its symbol.
    std::array<std::array<std::array<std::int16_t, kLatinSymbol + 1>, kLatinSymbol + 1>, kFlankedCount> flanked;
    std::array<std::int8_t, kClassCount> flankedOf;
    std::array<std::uint8_t, kClassCount> symbolOf;
};

// Whether the class is a letter's, and an upper-case one's.
constexpr bool IsLetterClass(int cls) { return cls < kClassBoundary || cls >= kClassStandIn; }
constexpr bool IsUpperClass(int cls) {
    return (cls >= 33 && cls < kClassBoundary) || cls >= kClassStandIn + kStandInCount;
}

// Built once, on first use, from the letter-pair counts of LetterModel.h.
const TLetterScore& LetterScore();

}  // namespace glyphmill

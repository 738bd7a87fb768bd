#include "Detect.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "ByteStats.h"
#include "DrawingScore.h"
#include "LetterScore.h"
#include "Posix.h"
#include "WideText.h"

namespace glyphmill {

namespace {

// Shares beyond which a file is binary: NUL bytes are not text in any of the layouts, and control
// bytes other than TAB, LF, FF, CR, SUB and ESC are at most occasional codes in a game text.
constexpr std::size_t kBinaryNulShare = 100;     // 1 % or more NUL bytes
constexpr std::size_t kBinaryControlShare = 10;  // 10 % or more control bytes

// The layouts are scored a block at a time; once the likeliest leads every layout that reads the
// bytes differently by this much (in scaled log-likelihood), the rest of the sample cannot turn
// the decision, and only layouts still tied with it are scored further. Its close relatives
// (AreRelatives) need not be that far behind: they stay in the running, scored where they differ.
constexpr std::size_t kScoreBlock = 128;
constexpr std::int64_t kDecisiveLead = std::int64_t{40} * kScoreScale;
// Up to this many bytes read differently by the tied layouts, each is looked for on its own.
constexpr std::size_t kFewVaryingBytes = 16;

// A text in a game layout is far rarer than one in its code page, and the two read all but a byte or
// two alike (Fargus's Х is DOS 866's Ё): the game layout is named first only when its reading is
// likelier by this much. A fifth of a nat costs no piece of the benchmark, a third an upper-cased
// Fargus snippet; a capital Ё starting a word, which the counted pages never have ("Он сказал:
// Ёлки-палки", Fargus's "Хлки"), reads as DOS 866 by a hair.
constexpr std::int64_t kGameLayoutLead = kScoreScale / 5;

// Below this mean score per byte at or above 0x80, the likeliest layout does not read the text as
// Russian either: it is some other 8-bit text.
constexpr double kUnknownMeanScore = -7.0 * kScoreScale;
// At or above this mean the bytes read as Russian without doubt: the short Russian texts in the
// layouts that happen to be valid UTF-8 score above -4.5, a text in UTF-8 with a few characters
// other than Cyrillic letters (é, ©, –) below -6 read in any layout.
constexpr double kRussianMeanScore = -5.0 * kScoreScale;
constexpr std::size_t kFewUtf8Sequences = 3;
// Too few such bytes to call them foreign: the likeliest layout is given with a low confidence.
constexpr std::size_t kUnknownMinHighBytes = 12;

struct TUtf8 {
    bool valid = true;
    std::size_t sequences = 0;  // whole multi-byte sequences
    // Of them, the characters of Russian and European text: the Cyrillic letters U+0400–U+04FF
    // (D0–D3 and one byte), Latin-1 and Latin Extended-A (C2–C5: é, ü, °, ©, «, ł, ş, İ), and the
    // emoji and pictographs of U+1F000–U+1FFFF (F0 9F and two bytes) that any text may hold.
    std::size_t usual = 0;
    // Of the others, the characters beyond U+FFFF (four bytes): CJK ideographs of the extensions,
    // historic scripts, mathematical letters, all rarer in text than a DOS 866 ё or Ё before three
    // letters of А–п, which is such a sequence.
    std::size_t supplementary = 0;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. A sequence cut off by
// the end of the bytes is accepted.
TUtf8 CheckUtf8(std::span<const std::uint8_t> bytes) {
    TUtf8 result;
    const std::size_t size = bytes.size();
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            length = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            result.valid = false;
            return result;
        }
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= size)
                return result;
            const std::uint8_t c = bytes[i + k];
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) {
                result.valid = false;
                return result;
            }
        }
        ++result.sequences;
        const bool emoji = b == 0xF0 && bytes[i + 1] == 0x9F;
        result.usual += (b >= 0xD0 && b <= 0xD3) || (b >= 0xC2 && b <= 0xC5) || emoji;
        result.supplementary += length == 4 && !emoji;
        i += length;
    }
    return result;
}

struct TScores {
    std::array<std::int64_t, kLayoutCount> total{};
    std::array<std::uint8_t, kLayoutCount> previous{};
};

// Adds the pair scores of bytes[begin, end) for every layout. The loop over the layouts has a
// fixed count, so the compiler unrolls it and keeps each layout's sum and previous class in
// registers: one pass over the bytes scores them all.
void ScoreAll(const TLetterScore& model, std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end,
              TScores& scores) {
    const auto* pair = model.pair.data();
    std::array<std::int64_t, kLayoutCount> sum{};
    std::array<unsigned, kLayoutCount> previous;
    for (std::size_t l = 0; l < kLayoutCount; ++l)
        previous[l] = scores.previous[l] * kClassCount;
    for (std::size_t i = begin; i < end; ++i) {
        const std::uint8_t b = bytes[i];
#pragma GCC unroll 16
        for (std::size_t l = 0; l < kLayoutCount; ++l) {
            const unsigned k = model.classOf[l][b];
            sum[l] += pair[previous[l] + k];
            previous[l] = k * kClassCount;
        }
    }
    for (std::size_t l = 0; l < kLayoutCount; ++l) {
        scores.total[l] += sum[l];
        scores.previous[l] = static_cast<std::uint8_t>(previous[l] / kClassCount);
    }
}

// A set of bytes, a bit each.
using TByteSet = std::array<std::uint64_t, 4>;

// The bytes that two layouts read as different classes: Differences()[a][b].
const std::array<std::array<TByteSet, kLayoutCount>, kLayoutCount>& Differences() {
    static const auto differences = [] {
        const TLetterScore& model = LetterScore();
        std::array<std::array<TByteSet, kLayoutCount>, kLayoutCount> d{};
        for (std::size_t a = 0; a < kLayoutCount; ++a)
            for (std::size_t b = 0; b < kLayoutCount; ++b)
                for (std::size_t byte = 0; byte < 256; ++byte)
                    if (model.classOf[a][byte] != model.classOf[b][byte])
                        d[a][b][byte / 64] |= std::uint64_t{1} << (byte % 64);
        return d;
    }();
    return differences;
}

// Layouts that read all but a few bytes alike (DOS 866, CP1125 and Fargus; KOI8-R and KOI8-U):
// their scores differ only by the pairs that touch those bytes, which ScoreDifferences adds.
const std::array<std::array<bool, kLayoutCount>, kLayoutCount>& Relatives() {
    static const auto relatives = [] {
        std::array<std::array<bool, kLayoutCount>, kLayoutCount> r{};
        for (std::size_t a = 0; a < kLayoutCount; ++a)
            for (std::size_t b = 0; b < kLayoutCount; ++b) {
                std::size_t differing = 0;
                for (const std::uint64_t bits : Differences()[a][b])
                    differing += static_cast<std::size_t>(std::popcount(bits));
                r[a][b] = differing <= kFewVaryingBytes;
            }
        return r;
    }();
    return relatives;
}

// After the decision, the layouts still in the running (the leader, the layouts tied with it and
// its close relatives) read every byte alike but a few (a DOS 866 Х at 0x95 is unused in Fargus):
// only the pairs that touch such a byte are scored for them, which keeps the differences between
// their scores exact. The pairs up to bytes[begin] are scored.
void ScoreDifferences(const TLetterScore& model, std::span<const std::uint8_t> bytes, std::size_t begin,
                      const std::array<bool, kLayoutCount>& live, TScores& scores) {
    std::size_t first = kLayoutCount;
    for (std::size_t l = 0; l < kLayoutCount; ++l)
        if (live[l] && first == kLayoutCount)
            first = l;
    TByteSet variesSet{};
    for (std::size_t l = first + 1; l < kLayoutCount; ++l)
        if (live[l])
            for (std::size_t w = 0; w < variesSet.size(); ++w)
                variesSet[w] |= Differences()[first][l][w];
    std::array<bool, 256> varies{};
    std::array<std::uint8_t, 256> varying{};  // the bytes of `varies`
    std::size_t varyingCount = 0;
    for (std::size_t w = 0; w < variesSet.size(); ++w)
        for (std::uint64_t bits = variesSet[w]; bits != 0; bits &= bits - 1) {
            const auto b = static_cast<std::uint8_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            varies[b] = true;
            varying[varyingCount++] = b;
        }
    if (varyingCount == 0)
        return;
    const auto pair = [&model](std::size_t l, std::uint8_t a, std::uint8_t b) {
        return model.pair[model.classOf[l][a] * kClassCount + model.classOf[l][b]];
    };
    const std::size_t size = bytes.size();
    // The pair on the left of bytes[i] unless it was scored already (i < begin), and the one on its
    // right unless the byte there varies too (then it is that byte's pair on the left).
    const auto scoreAt = [&](std::size_t i) {
        const bool leftPair = i >= begin;
        const std::uint8_t previous = i > 0 ? bytes[i - 1] : ' ';
        const bool rightPair = i + 1 < size && !varies[bytes[i + 1]];
        for (std::size_t l = 0; l < kLayoutCount; ++l) {
            if (!live[l])
                continue;
            if (leftPair)
                scores.total[l] += pair(l, previous, bytes[i]);
            if (rightPair)
                scores.total[l] += pair(l, bytes[i], bytes[i + 1]);
        }
    };
    if (begin > 0 && varies[bytes[begin - 1]])
        scoreAt(begin - 1);
    // Pairs that write every letter alike differ at a few bytes (KOI8-R and KOI8-U at eight):
    // the C library's memchr finds each of them far faster than a look at every byte.
    if (varyingCount <= kFewVaryingBytes) {
        const std::uint8_t* const data = bytes.data();
        for (std::size_t v = 0; v < varyingCount; ++v)
            for (const void* at = std::memchr(data + begin, varying[v], size - begin); at != nullptr;) {
                const auto i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - data);
                scoreAt(i);
                at = i + 1 < size ? std::memchr(data + i + 1, varying[v], size - i - 1) : nullptr;
            }
        return;
    }
    for (std::size_t i = begin; i < size; ++i)
        if (varies[bytes[i]])
            scoreAt(i);
}

// A short text, or one without a decision, is scored further by the case of its letters in context
// (TCaseContext), its х and ё by both their neighbours at once (TLetterScore::flanked) and, where the
// sample begins with a letter, by that letter's own frequency and its case before the next word, for
// every layout still in the running. Longer texts decided early never need it.
constexpr std::size_t kShortText = 512;
std::int64_t ContextScore(const TLetterScore& model, std::size_t l, std::span<const std::uint8_t> bytes) {
    const auto& classOf = model.classOf[l];
    std::int64_t score = 0;
    // The sample's first letter, scored by startOfSample once the next word is known: the word of two
    // letters or more after the first non-letter.
    int first = !bytes.empty() && IsLetterClass(classOf[bytes[0]]) ? classOf[bytes[0]] : -1;
    bool firstWordOver = false;
    int wordLetters = 0, wordUppers = 0;
    const auto scoreFirst = [&](TNextWord next) {
        score += model.startOfSample[next][static_cast<std::size_t>(first)];
        first = -1;
    };
    TCaseContext context;
    std::size_t i = 0;
    // The first letter's context is unknown: startOfSample scores its case.
    const auto onLetter = [&](int state, bool upper) {
        if (i > 0)
            score += model.caseInContext[static_cast<std::size_t>(state)][upper];
    };
    for (; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        const int cls = classOf[b];
        const bool letter = IsLetterClass(cls);
        const bool upper = letter && IsUpperClass(cls);
        if (first >= 0) {
            if (letter) {
                wordLetters += firstWordOver;
                wordUppers += firstWordOver && upper;
            } else {
                if (wordLetters >= 2)
                    scoreFirst(wordUppers == wordLetters ? kNextWordCaps : kNextWordNotCaps);
                firstWordOver = true;
                wordLetters = wordUppers = 0;
            }
        }
        context.Add(b, !letter ? TCaseContext::kNone : upper ? TCaseContext::kUpper : TCaseContext::kLower, onLetter);
        // A letter of kFlankedLetters with both neighbours in the sample.
        if (const int f = model.flankedOf[static_cast<std::size_t>(cls)]; f >= 0 && i > 0 && i + 1 < bytes.size())
            score += model.flanked[static_cast<std::size_t>(f)][model.symbolOf[classOf[bytes[i - 1]]]]
                                  [model.symbolOf[classOf[bytes[i + 1]]]];
    }
    if (first >= 0)
        scoreFirst(wordLetters < 2 ? kNoNextWord : wordUppers == wordLetters ? kNextWordCaps : kNextWordNotCaps);
    return score;
}

// A layout's handicap in the choice: its rarity (Encodings.h), scaled as the scores are.
const std::array<std::int64_t, kLayoutCount> kHandicaps = [] {
    std::array<std::int64_t, kLayoutCount> handicaps{};
    for (std::size_t l = 0; l < kLayoutCount; ++l)
        handicaps[l] = std::int64_t{EncodingOf(kLayouts[l]).rarity} * kScoreScale;
    return handicaps;
}();

// What the choice weighs: the score less the handicap. Layouts tie on the score itself, which
// is equal exactly when they read the bytes as the same letters.
std::int64_t Weight(const TScores& scores, std::size_t l) { return scores.total[l] - kHandicaps[l]; }

// How much likelier than layout b's layout a's reading must be to be named before it:
// kLeadNeeded[a][b]. A game layout's must be likelier than its code page's by kGameLayoutLead,
// where its code page's need only be not less likely than the game layout's by as much.
const std::array<std::array<std::int64_t, kLayoutCount>, kLayoutCount> kLeadNeeded = [] {
    std::array<std::array<std::int64_t, kLayoutCount>, kLayoutCount> lead{};
    for (std::size_t a = 0; a < kLayoutCount; ++a) {
        const TEncoding& game = EncodingOf(kLayouts[a]);
        if (game.kind != TEncodingKind::GameLayout)
            continue;
        const std::size_t base = LayoutIndex(game.base);
        lead[a][base] = kGameLayoutLead;
        lead[base][a] = -kGameLayoutLead;
    }
    return lead;
}();

// How far layout a's reading is from being named before layout b's (above 0: it is), in log-odds.
std::int64_t Odds(const TScores& scores, std::size_t a, std::size_t b) {
    return Weight(scores, a) - Weight(scores, b) - kLeadNeeded[a][b];
}

std::size_t Best(const TScores& scores, const std::array<bool, kLayoutCount>& live) {
    std::size_t best = kLayoutCount;
    for (std::size_t l = 0; l < kLayoutCount; ++l)
        if (live[l] && (best == kLayoutCount || Odds(scores, l, best) > 0))
            best = l;
    return best;
}

// The mean score per byte at or above 0x80 of the likeliest layout goes to `mean`. A sample that may
// hold a drawn screen (`mayDraw`: a run of one byte at or above 0x80) is scored by its drawing too,
// which the whole sample gives at once; where some layout reads a drawing in it, the letters are
// then scored to its end as well.
TDetection DetectText(std::span<const std::uint8_t> bytes, std::size_t highBytes, bool mayDraw, double& mean) {
    const TLetterScore& model = LetterScore();
    TScores scores;
    scores.previous.fill(kClassBoundary);
    if (mayDraw)
        scores.total = DrawingScores(bytes);
    const bool drawing = std::any_of(scores.total.begin(), scores.total.end(), [](std::int64_t s) { return s != 0; });
    std::array<bool, kLayoutCount> live;
    live.fill(true);

    const std::size_t size = bytes.size();
    std::size_t position = 0;
    std::size_t highScanned = 0;
    bool decided = false;
    while (position < size) {
        const std::size_t end = std::min(size, position + kScoreBlock);
        ScoreAll(model, bytes, position, end, scores);
        for (std::size_t i = position; i < end; ++i)
            highScanned += bytes[i] >= 0x80;
        position = end;
        // Decided when the leader is far ahead of every layout that it does not tie with. Before
        // the first byte at or above 0x80 every layout ties, and nothing is decided.
        const std::size_t best = Best(scores, live);
        bool decisive = highScanned > 0 && !drawing;
        for (std::size_t l = 0; l < kLayoutCount; ++l)
            if (scores.total[l] != scores.total[best] && !Relatives()[best][l] &&
                Weight(scores, best) - Weight(scores, l) < kDecisiveLead)
                decisive = false;
        if (decisive) {
            decided = true;
            break;
        }
    }
    mean = static_cast<double>(scores.total[Best(scores, live)]) /
           static_cast<double>(std::max<std::size_t>(highScanned, 1));
    if (position < size) {
        const std::size_t leader = Best(scores, live);
        for (std::size_t l = 0; l < kLayoutCount; ++l)
            live[l] = scores.total[l] == scores.total[leader] ||
                      (Relatives()[leader][l] && Weight(scores, leader) - Weight(scores, l) < kDecisiveLead);
        const std::int64_t before = scores.total[leader];
        ScoreDifferences(model, bytes, position, live, scores);
        // The layouts out of the running keep their distance from the leader at the decision (the
        // confidence weighs them): their scores move with its score.
        for (std::size_t l = 0; l < kLayoutCount; ++l)
            if (!live[l])
                scores.total[l] += scores.total[leader] - before;
    }

    if (!decided || size <= kShortText) {
        // Layouts that read the bytes as the same letters gain the same and stay tied.
        for (std::size_t l = 0; l < kLayoutCount; ++l)
            if (live[l])
                scores.total[l] += ContextScore(model, l, bytes);
    }

    const std::size_t best = Best(scores, live);
    TDetection result;
    result.content = TContent::Text;
    for (std::size_t l = 0; l < kLayoutCount; ++l)
        if (live[l] && scores.total[l] == scores.total[best])
            result.layouts.push_back(kLayouts[l]);
    std::stable_partition(result.layouts.begin(), result.layouts.end(),
                          [best](TLayout layout) { return LayoutIndex(layout) == best; });

    // The odds against the leader: every layout that reads the text differently.
    double others = 0;
    for (std::size_t l = 0; l < kLayoutCount; ++l)
        if (scores.total[l] != scores.total[best])
            others += std::exp(static_cast<double>(Odds(scores, l, best)) / kScoreScale);
    result.confidence = 1.0 / (1.0 + others);

    if (highBytes >= kUnknownMinHighBytes && mean < kUnknownMeanScore) {
        result.content = TContent::Unknown8Bit;
        result.layouts.clear();
        result.confidence = 1.0;
    }
    return result;
}

}  // namespace

std::optional<TLayout> TDetection::Layout() const {
    if (layouts.empty())
        return std::nullopt;
    return layouts.front();
}

bool TDetection::Includes(TLayout layout) const {
    return std::find(layouts.begin(), layouts.end(), layout) != layouts.end();
}

std::string TDetection::DisplayName() const {
    switch (content) {
    case TContent::Empty:
        return "empty";
    case TContent::Ascii:
        return "ASCII";
    case TContent::Utf8:
        return byteOrderMark ? "UTF-8 with BOM" : "UTF-8";
    case TContent::Binary:
        return "binary";
    case TContent::Unknown8Bit:
        return "unknown 8-bit";
    case TContent::WideUnicode:
        return wideForm ? std::string(EncodingOf(*wideForm).name) : "UTF-16";
    case TContent::Text:
        break;
    }
    std::string name;
    for (const TLayout layout : layouts) {
        if (!name.empty())
            name += " or ";
        name += LayoutName(layout);
    }
    return name;
}

TDetection DetectBytes(std::span<const std::uint8_t> bytes) {
    TDetection result;
    if (bytes.empty())
        return result;
    // Before the test for binary: UTF-16 and UTF-32 are full of NUL bytes.
    if (const auto wide = DetectWideText(bytes)) {
        result.content = TContent::WideUnicode;
        result.wideForm = wide;
        return result;
    }
    const TByteStats stats = CountByteKinds(bytes);
    if (stats.nul * kBinaryNulShare >= bytes.size() || stats.control * kBinaryControlShare >= bytes.size()) {
        result.content = TContent::Binary;
        return result;
    }
    if (stats.high == 0) {
        result.content = TContent::Ascii;
        return result;
    }
    double mean = 0;
    if (const TUtf8 utf8 = CheckUtf8(bytes); utf8.valid && utf8.sequences > 0) {
        // A short text in a layout can pass for UTF-8 by accident: DOS 866's р–я (0xE0–0xEF)
        // followed by two of а–п or А–П make a three-byte sequence, two CP855 letters a two-byte
        // one. Russian UTF-8 is made of Cyrillic letters, so a few sequences of characters seldom
        // met in Russian and European text are taken as UTF-8 only when the bytes do not read as
        // Russian; a byte order mark is UTF-8 for sure.
        result.byteOrderMark = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
        // Where every sequence is a rare character beyond U+FFFF, a reading as Russian at all is
        // enough ("Ёжик" in DOS 866 is an ideograph of CJK Extension B).
        if (utf8.usual == 0 && utf8.sequences <= kFewUtf8Sequences && !result.byteOrderMark) {
            const double least = utf8.supplementary == utf8.sequences ? kUnknownMeanScore : kRussianMeanScore;
            TDetection text = DetectText(bytes, stats.high, stats.highRuns > 0, mean);
            if (text.content == TContent::Text && mean >= least)
                return text;
        }
        result.content = TContent::Utf8;
        return result;
    }
    return DetectText(bytes, stats.high, stats.highRuns > 0, mean);
}


TDetection DetectFile(int dirFd, const std::string& name) {
    TFd fd(OpenToRead(dirFd, name.c_str()));
    if (!fd)
        ThrowErrno("open \"" + name + "\"");
    // On the stack: a folder of small files is detected without one allocation per file.
    std::array<std::uint8_t, kDetectSampleSize> sample;
    const std::size_t size = ReadUpTo(fd.Get(), sample.data(), sample.size());
    return DetectBytes(std::span<const std::uint8_t>(sample.data(), size));
}

}  // namespace glyphmill

// Measures the encoding detection: its accuracy beside libenca's and libuchardet's on pieces of
// Russian text from manpages-ru (and of Ukrainian text) encoded in each layout, on screens drawn in
// pseudo-graphics around such text, and its speed beside reading the same files once. With
// --print-model it prints the letter model (inspect/LetterModel.h) instead.
//   glyphmill_detect_bench [--only accuracy|screens|speed] [--failures] [WORK_FOLDER]
//   glyphmill_detect_bench --print-model > inspect/LetterModel.h
// WORK_FOLDER (for the 10,000 files of the speed test) defaults to the system's temporary folder.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include <enca.h>
#include <fcntl.h>
#include <iconv.h>
#include <uchardet/uchardet.h>
#include <unistd.h>

#include "AutoSource.h"
#include "Detect.h"
#include "LetterScore.h"
#include "Posix.h"
#include "RussianCorpus.h"
#include "ScreenMaker.h"

namespace {

using namespace glyphmill;
using namespace glyphmill::bench;
namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

// ---- the letter model --------------------------------------------------------------------------

int ModelSymbol(char32_t c) {
    // LetterSymbol gives a negative number for whatever is not a Russian letter, and the test
    // below rests on that. The result indexes the 35-wide tables of PrintModel directly, so it has
    // to stay within 0 to 34.
    const int letter = LetterSymbol(c);
    if (letter >= 0)
        return letter;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return kLatinSymbol;
    // Digits, spaces, punctuation and letters of other alphabets all share the boundary symbol.
    return kBoundarySymbol;
}

// Fills all the tables in two passes over each page, one backward for the case by the next word
// and one forward for the rest, then prints them as a C++ header on standard output. Nothing else
// may be printed there, since the output is redirected into the header.
void PrintModel() {
    // The sums are kept in 64 bits, but the printed arrays hold std::uint32_t. A count above
    // 4,294,967,295 would be a narrowing initializer, and the generated header would not compile.
    std::array<std::array<std::uint64_t, 35>, 35> pairs{};
    std::array<std::array<std::uint64_t, 2>, 3> cases{};
    std::array<std::array<std::uint64_t, 2>, kCaseContexts> contexts{};
    // [next word in capitals][a word's first letter][upper]
    std::array<std::array<std::array<std::uint64_t, 2>, 2>, 2> before{};
    // [kFlankedLetters index][symbol before][symbol after]
    std::array<std::array<std::array<std::uint64_t, 35>, 35>, kFlankedCount> flanked{};
    std::uint64_t letters = 0;
    for (const auto& text : ManPageTexts(THalf::Model)) {
        // The case of every letter, and of every word's first, by the next word of two letters or
        // more, if there is one.
        std::size_t nextWordAt = text.size();
        // The scan goes from the end of the text to its start, so the word that follows is already
        // known when a word is reached. nextWordAt equal to text.size() means that no such word
        // has been met yet.
        for (std::size_t end = text.size(); end > 0;) {
            if (LetterSymbol(text[end - 1]) < 0) {
                --end;
                continue;
            }
            // The word is the range from begin up to, but not including, end. It holds at least
            // one letter, because text[end - 1] was just found to be one.
            std::size_t begin = end;
            while (begin > 0 && LetterSymbol(text[begin - 1]) >= 0)
                --begin;
            // The last words of a page have no following word and add nothing to these counts.
            if (nextWordAt < text.size()) {
                std::size_t nextEnd = nextWordAt, uppers = 0;
                for (; nextEnd < text.size() && LetterSymbol(text[nextEnd]) >= 0; ++nextEnd)
                    uppers += IsUpperLetter(text[nextEnd]);
                // A word is in capitals when the number of its capitals equals its length. One
                // lower-case letter is enough to make it an ordinary word: "ИМЯ" gives 3 of 3,
                // "Имя" gives 1 of 3.
                const bool caps = uppers == nextEnd - nextWordAt;
                for (std::size_t i = begin; i < end; ++i)
                    ++before[caps][0][IsUpperLetter(text[i])];
                // A word's first letter is counted twice, here and among the letters of any place
                // in the loop above, so the second table is a part of the first.
                ++before[caps][1][IsUpperLetter(text[begin])];
            }
            // A word of one letter is counted itself but does not become the next word of those
            // before it. In "слово в НАЧАЛЕ" both "слово" and "в" are therefore counted as
            // standing before a word in capitals.
            if (end - begin >= 2)
                nextWordAt = begin;
            end = begin;
        }

        // A page starts as if a boundary stood before it, and the state is renewed for each page,
        // so no pair or case context spans two pages.
        int previous = kBoundarySymbol, beforePrevious = kBoundarySymbol;
        int caseState = 0;
        TCaseContext context;
        for (const char32_t c : text) {
            // Whatever is not a Russian letter reaches the context as ASCII or as a sign (0x80).
            context.Add(LetterSymbol(c) < 0 ? (c < 0x80 ? static_cast<std::uint8_t>(c) : 0x80) : 0,
                        LetterSymbol(c) < 0 ? TCaseContext::kNone
                        : IsUpperLetter(c)  ? TCaseContext::kUpper
                                            : TCaseContext::kLower,
                        [&contexts](int state, bool upper) { ++contexts[static_cast<std::size_t>(state)][upper]; });
            // From here on runs are collapsed. The context above had to be fed first, since it
            // takes the characters of a run one by one.
            const int symbol = ModelSymbol(c);
            // A run of non-letters of one kind is one symbol.
            if (symbol >= kBoundarySymbol && symbol == previous)
                continue;
            // In "да, нет" the comma and the space make one boundary, so six pairs are counted:
            // boundary-д, д-а, а-boundary, boundary-н, н-е and е-т. A page that ends in a letter
            // gets no closing boundary.
            ++pairs[static_cast<std::size_t>(previous)][static_cast<std::size_t>(symbol)];
            // A flanked letter can be counted once the symbol after it is known, so the letter
            // looked at here is the previous symbol, with beforePrevious and symbol as its two
            // neighbours.
            if (const int f = FlankedIndex(previous); f >= 0)
                ++flanked[static_cast<std::size_t>(f)][static_cast<std::size_t>(beforePrevious)][static_cast<std::size_t>(symbol)];
            if (symbol < kBoundarySymbol) {
                ++letters;
                const bool upper = IsUpperLetter(c);
                // The row is the state left by the character before, so the count must come before
                // caseState is updated. For "Да" the Д goes to row 0, upper, and the а to row 2,
                // lower.
                ++cases[static_cast<std::size_t>(caseState)][upper ? 1 : 0];
                caseState = upper ? 2 : 1;
            } else
                caseState = 0;
            // The two are shifted in this order, or beforePrevious would receive the new symbol. A
            // skipped run does not get here, so both hold collapsed symbols.
            beforePrevious = previous;
            previous = symbol;
        }
    }
    // The order must be that of ModelSymbol, with ё at 6, the boundary at 33 and Latin at 34,
    // because the rows are labelled by their index. The labels go into comments of the header and
    // do not affect its data.
    const char* names[35] = {"а", "б", "в", "г", "д", "е", "ё", "ж", "з", "и", "й", "к", "л", "м", "н", "о", "п", "р",
                             "с", "т", "у", "ф", "х", "ц", "ч", "ш", "щ", "ъ", "ы", "ь", "э", "ю", "я", "boundary", "Latin"};
    std::printf("// How often each letter follows each other in Russian text, from the even-numbered pages of\n"
                "// manpages-ru (%llu letters); generated by `glyphmill_detect_bench --print-model`.\n",
                static_cast<unsigned long long>(letters));
    std::printf("#pragma once\n\n#include <array>\n#include <cstddef>\n#include <cstdint>\n\nnamespace glyphmill {\n\n");
    std::printf("// Symbols: а..я with ё after е (0..32), a boundary (33: anything but a letter; a run counts\n"
                "// once), a Latin letter (34; a run counts once). Row: the symbol before; column: the one after.\n");
    std::printf("inline constexpr std::size_t kModelSymbols = 35;\n");
    // std::array wraps a plain array, hence the doubled braces around the rows here and in the
    // tables below.
    std::printf("inline constexpr std::array<std::array<std::uint32_t, kModelSymbols>, kModelSymbols> kPairCounts = {{\n");
    for (std::size_t a = 0; a < 35; ++a) {
        std::printf("    {");
        for (std::size_t b = 0; b < 35; ++b)
            std::printf("%s%llu", b ? ", " : "", static_cast<unsigned long long>(pairs[a][b]));
        std::printf("},  // %s\n", names[a]);
    }
    std::printf("}};\n\n");
    std::printf("// The case of a letter (lower, upper) after a non-letter, a lower-case and an upper-case letter.\n");
    std::printf("inline constexpr std::array<std::array<std::uint32_t, 2>, 3> kCaseCounts = {{\n");
    const char* states[3] = {"after a non-letter", "after a lower-case letter", "after an upper-case letter"};
    for (std::size_t s = 0; s < 3; ++s)
        std::printf("    {%llu, %llu},  // %s\n", static_cast<unsigned long long>(cases[s][0]),
                    static_cast<unsigned long long>(cases[s][1]), states[s]);
    std::printf("}};\n\n");
    std::printf("// The same in the contexts of TCaseContext (LetterScore.h): the case of a letter after the end of a\n"
                "// sentence, at the start of a line (after a longer one), after another non-letter, after a\n"
                "// lower-case letter, after one upper-case letter, after two, after one that starts a word after a\n"
                "// word in capitals, and at the start of a line after one that ended in Latin letters or digits,\n"
                "// after one of a few words, after one not seen whole, and after another non-letter after a word\n"
                "// in capitals.\n");
    std::printf("inline constexpr std::array<std::array<std::uint32_t, 2>, %d> kCaseContextCounts = {{\n", kCaseContexts);
    // The order must follow the state numbers that TCaseContext passes to the counting callback,
    // as the index alone ties a row to its label.
    const char* contextNames[kCaseContexts] = {"after the end of a sentence", "at the start of a line after a longer one",
                                               "after another non-letter", "after a lower-case letter",
                                               "after one upper-case letter", "after two upper-case letters",
                                               "after one, the last longer word in capitals",
                                               "at the start of a line after one that ended in Latin letters",
                                               "at the start of a line after one of a few words",
                                               "at the start of a line after one not seen whole",
                                               "after another non-letter, the last longer word in capitals"};
    for (std::size_t s = 0; s < kCaseContexts; ++s)
        std::printf("    {%llu, %llu},  // %s\n", static_cast<unsigned long long>(contexts[s][0]),
                    static_cast<unsigned long long>(contexts[s][1]), contextNames[s]);
    std::printf("}};\n\n");
    std::printf("// The case of a letter (lower, upper) by the next word of two letters or more: not in capitals,\n"
                "// in capitals; of any letter, and of a word's first letter.\n");
    std::printf("inline constexpr std::array<std::array<std::array<std::uint32_t, 2>, 2>, 2> kCaseBeforeWordCounts = {{\n");
    for (std::size_t caps = 0; caps < 2; ++caps)
        std::printf("    {{{%llu, %llu}, {%llu, %llu}}},  // %s\n", static_cast<unsigned long long>(before[caps][0][0]),
                    static_cast<unsigned long long>(before[caps][0][1]), static_cast<unsigned long long>(before[caps][1][0]),
                    static_cast<unsigned long long>(before[caps][1][1]),
                    caps ? "before a word in capitals" : "before another word");
    std::printf("}};\n\n");
    std::printf("// How often each symbol follows each of kFlankedLetters (ModelLetters.h: ё, х) by the symbol before\n"
                "// it: kFlankedCounts[letter][symbol before][symbol after].\n");
    std::printf("inline constexpr std::array<std::array<std::array<std::uint32_t, kModelSymbols>, kModelSymbols>, %d>\n"
                "    kFlankedCounts = {{\n",
                kFlankedCount);
    // The first index follows kFlankedLetters, the same order in which FlankedIndex numbered the
    // letters while counting.
    for (std::size_t f = 0; f < static_cast<std::size_t>(kFlankedCount); ++f) {
        std::printf("    {{\n");
        for (std::size_t a = 0; a < 35; ++a) {
            std::printf("        {");
            for (std::size_t b = 0; b < 35; ++b)
                std::printf("%s%llu", b ? ", " : "", static_cast<unsigned long long>(flanked[f][a][b]));
            // The label names the symbol before and then the flanked letter, which is looked up by
            // its symbol because names is ordered that way.
            std::printf("},  // %s %s\n", names[a], names[LetterSymbol(kFlankedLetters[f])]);
        }
        std::printf("    }},\n");
    }
    std::printf("}};\n\n}  // namespace glyphmill\n");
}

// ---- encoding the corpus -----------------------------------------------------------------------

class TIconv {
public:
    // A failed iconv_open does not throw. It leaves the descriptor at -1, and Ok tells that from a
    // usable one.
    TIconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~TIconv() {
        if (Ok())
            ::iconv_close(cd_);
    }
    // The object owns its descriptor. A copy would close the same one a second time.
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    // Whole input or nothing.
    bool Convert(const void* data, std::size_t size, std::string& out) {
        // Decoding a one-byte code page to UTF-32 gives four bytes for one, so 100 bytes need 400
        // of the 416 reserved here. Going from UTF-8 to a one-byte page takes no more room than
        // the input.
        out.assign(size * 4 + 16, '\0');
        char* in = const_cast<char*>(static_cast<const char*>(data));
        char* o = out.data();
        std::size_t inLeft = size, outLeft = out.size();
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // The conversion state was reset just above, so an earlier call that failed midway does
        // not affect this one. The result is -1 for malformed input and for a character that the
        // target lacks. out then still has its full reserved size with partial output in it, so
        // callers must not use it after false.
        if (::iconv(cd_, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1))
            return false;
        // iconv counts outLeft down as it writes, so what is left of it is the unused tail.
        out.resize(out.size() - outLeft);
        return true;
    }

private:
    iconv_t cd_;
};

// The text written in the layout, or none where the layout lacks one of its characters: the code
// pages through iconv by the registry's name, the game layouts from DOS 866 by their byte rules.
std::optional<TBytes> TryEncode(const std::u32string& text, TLayout layout) {
    std::u32string source = text;
    // In DOS 866 the byte 0xF0 is Ё, and Fargus uses that byte for Х. The Ё must be gone before
    // the conversion, or both letters would end up as 0xF0.
    if (layout == TLayout::Fargus)
        std::replace(source.begin(), source.end(), U'Ё', U'Е');
    // Opening a converter is slow beside converting one piece, so one is kept for each code page
    // until the program ends. The map is shared by all calls without a lock, so this is for one
    // thread.
    static std::map<TEncodingId, std::unique_ptr<TIconv>> encoders;
    auto& cd = encoders[CodePageOf(layout)];
    // The name goes through a std::string because iconv_open needs a terminated one.
    if (!cd)
        cd = std::make_unique<TIconv>(std::string(EncodingOf(CodePageOf(layout)).iconvName).c_str(), "UTF-8");
    const std::string utf8 = ToUtf8(source);
    std::string out;
    // This is how callers learn that a layout cannot write a text. They skip it, or throw as
    // Encode does.
    if (!cd->Convert(utf8.data(), utf8.size(), out))
        return std::nullopt;
    TBytes bytes(out.begin(), out.end());
    for (auto& b : bytes) {
        // 0x95 is Х in DOS 866, so "Х" comes out of iconv as 0x95 and leaves here as 0xF0.
        if (layout == TLayout::Fargus && b == 0x95)
            b = 0xF0;
        if (layout == TLayout::Rus) {
            // DOS 866 has р to я at 0xE0 to 0xEF, and RUS has them 0x30 lower: р goes from 0xE0 to
            // 0xB0, я from 0xEF to 0xBF. Х has no byte of its own and is written as a Latin X, so
            // the original text cannot be fully restored from the bytes.
            if (b >= 0xE0 && b <= 0xEF)
                b = static_cast<std::uint8_t>(b - 0x30);
            else if (b == 0x95)
                b = 'X';
        }
    }
    return bytes;
}

// For texts that the caller knows the layout can write. The exception ends the whole run through
// the handler in main.
TBytes Encode(const std::u32string& text, TLayout layout) {
    auto bytes = TryEncode(text, layout);
    if (!bytes)
        throw std::runtime_error("iconv cannot encode a piece");
    return *std::move(bytes);
}

// Keeps the letters and drops the other bytes. Two layouts that read the same letters from a piece
// thus compare as equal, even where they differ in signs or pseudo-graphics.
std::u16string Letters(std::span<const std::uint8_t> bytes, TLayout layout) {
    std::u16string letters;
    for (const std::uint8_t b : bytes)
        if (const char16_t c = LetterOf(layout, b))
            letters += c;
    return letters;
}

// The Russian letters of the bytes read in a character set named as iconv names them.
std::u16string LettersIn(std::span<const std::uint8_t> bytes, const std::string& charset) {
    // A character set that iconv does not know is kept here too, as a failed converter, so it is
    // not opened again for the next piece.
    static std::map<std::string, std::unique_ptr<TIconv>> decoders;
    auto& cd = decoders[charset];
    if (!cd)
        cd = std::make_unique<TIconv>("UTF-32LE", charset.c_str());
    std::string out;
    // A question mark is not a letter, so this answer differs from any true letter sequence, the
    // empty one included. A guess that cannot be decoded thereby counts as wrong.
    if (!cd->Ok() || !cd->Convert(bytes.data(), bytes.size(), out))
        return u"?";
    std::u16string letters;
    // The output is UTF-32LE without a byte order mark, four bytes for a character. Copying them
    // straight into a char32_t is right on a little-endian machine.
    for (std::size_t i = 0; i + 4 <= out.size(); i += 4) {
        char32_t c = 0;
        std::memcpy(&c, out.data() + i, 4);
        // Russian letters lie below U+0800, so the cast to 16 bits loses nothing.
        if (LetterSymbol(c) >= 0)
            letters += static_cast<char16_t>(c);
    }
    return letters;
}

// ---- pieces ------------------------------------------------------------------------------------

struct TPieces {
    // Lengths are counted in characters, and the report gives the same numbers as bytes.
    std::vector<std::u32string> pieces;    // 100 to 500 characters
    std::vector<std::u32string> snippets;  // 32 characters
    std::vector<std::u32string> shorts;    // 25 to 48 characters
    // The same, cut around every capital Х: the one letter that tells Fargus from DOS 866 is
    // rare, so these give Fargus a measure of its own.
    std::vector<std::u32string> khaPieces;
    // Unlike the ordinary snippets, these need no check for a letter, since the Х they are cut
    // around is one.
    std::vector<std::u32string> khaSnippets;
    // And the pieces and snippets with an х, upper-cased, as game texts often are.
    std::vector<std::u32string> upperPieces;
    std::vector<std::u32string> upperSnippets;
};

std::u32string UpperCase(std::u32string text) {
    for (auto& c : text) {
        // а to я lie 0x20 above А to Я, as the ASCII small letters do above the capitals. ё at
        // U+0451 is 0x50 above Ё at U+0401, so it needs a case of its own. Other characters stay
        // as they are.
        if (c >= U'а' && c <= U'я')
            c -= 0x20;
        else if (c == U'ё')
            c = U'Ё';
        else if (c >= 'a' && c <= 'z')
            c -= 0x20;
    }
    return text;
}

// Makes all the sets in one pass over the texts. The pieces follow one another without overlap,
// while the snippets and shorts are cut out of the pieces, and the sets around Х are cut from the
// whole text.
TPieces CutPieces(const std::vector<std::u32string>& texts) {
    // The seeds are fixed, so repeated runs measure the same pieces. One more draw from this
    // generator would shift all the later ones and change the figures of the sets that use it.
    std::mt19937 random(20240601);
    // Its own generator, so that the other sets stay what they were before it was added.
    std::mt19937 shortRandom(20261215);
    TPieces cut;
    for (const auto& text : texts) {
        std::size_t position = 0;
        while (position < text.size()) {
            while (position < text.size() && (text[position] == ' ' || text[position] == '\n'))
                ++position;
            const std::size_t length = std::uniform_int_distribution<std::size_t>(100, 500)(random);
            // The rest of a text that is shorter than the drawn length is dropped, not made into a
            // shorter piece.
            if (position + length > text.size())
                break;
            // The end is searched backward but stays more than 100 characters from the start. With
            // position 0 and length 300, a last space at index 279 gives back = 280 and a piece of
            // 280 characters that ends in this space. If no space is found, the piece is cut
            // within a word at the full length.
            std::size_t end = position + length;
            // End at a space where one is near, as a text would.
            for (std::size_t back = end; back > position + 100; --back)
                if (text[back - 1] == ' ' || text[back - 1] == '\n') {
                    end = back;
                    break;
                }
            std::u32string piece = text.substr(position, end - position);
            // Set before the check for letters below, so that a rejected piece is still passed
            // over and the loop moves on.
            position = end;
            // A piece without Russian letters gives no evidence for a Russian layout, so it could
            // not be judged.
            const bool russian = std::any_of(piece.begin(), piece.end(), [](char32_t c) { return LetterSymbol(c) >= 0; });
            if (!russian)
                continue;
            // A piece has at least 100 characters, so the subtraction cannot go below zero.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, piece.size() - 32)(random);
            std::u32string snippet = piece.substr(at, 32);
            // The piece has a letter, but these 32 characters of it may have none, as in a table
            // or a line of options. Such a snippet is left out without another try.
            if (std::any_of(snippet.begin(), snippet.end(), [](char32_t c) { return LetterSymbol(c) >= 0; }))
                cut.snippets.push_back(std::move(snippet));
            const std::size_t shortLength = std::uniform_int_distribution<std::size_t>(25, 48)(shortRandom);
            if (piece.size() > shortLength) {
                const std::size_t shortAt =
                    std::uniform_int_distribution<std::size_t>(0, piece.size() - shortLength)(shortRandom);
                std::u32string cutShort = piece.substr(shortAt, shortLength);
                if (std::any_of(cutShort.begin(), cutShort.end(), [](char32_t c) { return LetterSymbol(c) >= 0; }))
                    cut.shorts.push_back(std::move(cutShort));
            }
            // Moved last, because the snippet and the short piece above are copied out of it.
            cut.pieces.push_back(std::move(piece));
        }
        // Goes over the same text again, one window for each Х. The windows of neighbouring Х can
        // overlap, so a stretch rich in them is measured more than once.
        for (std::size_t kha = text.find(U'Х'); kha != std::u32string::npos; kha = text.find(U'Х', kha + 1)) {
            const std::size_t length = std::uniform_int_distribution<std::size_t>(100, 500)(random);
            if (text.size() < length)
                continue;
            // The first start from which a window of this length still covers the Х. With the Х at
            // 500 and length 200 it is 301, and the window then ends with the Х as its last
            // character. The upper bound keeps the window within the text and its start no later
            // than the Х.
            const std::size_t lowest = kha + 1 >= length ? kha + 1 - length : 0;
            const std::size_t at = std::uniform_int_distribution<std::size_t>(lowest, std::min(kha, text.size() - length))(random);
            cut.khaPieces.push_back(text.substr(at, length));
            // The same rule for 32 characters: an Х at 100 allows starts from 69 to 100, and one
            // at 10 allows starts from 0 to 10. The text is at least 100 characters long here, so
            // size minus 32 is not negative.
            const std::size_t snippetAt =
                std::uniform_int_distribution<std::size_t>(kha >= 31 ? kha - 31 : 0, std::min(kha, text.size() - 32))(random);
            cut.khaSnippets.push_back(text.substr(snippetAt, 32));
        }
    }
    // The sources are the ordinary pieces and snippets, not the sets around Х. A small х is
    // enough, as upper-casing turns it into the Х that Fargus writes differently. The results go
    // to other vectors than those being walked, so the loops stay valid.
    for (const auto* from : {&cut.pieces, &cut.snippets})
        for (const auto& text : *from)
            if (text.find(U'х') != std::u32string::npos || text.find(U'Х') != std::u32string::npos)
                (from == &cut.pieces ? cut.upperPieces : cut.upperSnippets).push_back(UpperCase(text));
    return cut;
}

// ---- accuracy ----------------------------------------------------------------------------------

// enca guesses among the code pages of one language: "ru" or "uk".
std::string EncaGuess(std::span<const std::uint8_t> bytes, const std::string& language) {
    // A new entry starts as a null pointer, which the first call for a language replaces. The
    // analysers are kept until the program ends.
    static std::map<std::string, EncaAnalyser> analysers;
    EncaAnalyser& analyser = analysers[language];
    if (analyser == nullptr)
        analyser = ::enca_analyser_alloc(language.c_str());
    if (analyser == nullptr)
        throw std::runtime_error("enca knows no language " + language);
    // The const variant leaves the buffer unchanged, which matters because the same bytes are
    // given to the other detectors.
    const EncaEncoding encoding = ::enca_analyse_const(analyser, bytes.data(), bytes.size());
    // The iconv style of name is asked for because LettersIn passes it to iconv_open.
    const char* name = ::enca_charset_name(encoding.charset, ENCA_NAME_STYLE_ICONV);
    return name ? name : "";
}

std::string UchardetGuess(std::span<const std::uint8_t> bytes) {
    // One detector serves all calls. It must be reset first, or the bytes of the last piece would
    // weigh on this one, and told that the data has ended before its answer is read.
    static uchardet_t detector = ::uchardet_new();
    ::uchardet_reset(detector);
    ::uchardet_handle_data(detector, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ::uchardet_data_end(detector);
    const char* name = ::uchardet_get_charset(detector);
    return name ? name : "";
}

struct TTally {
    std::size_t right = 0, total = 0;
    void Add(bool ok) {
        right += ok;
        ++total;
    }
    std::string Text() const {
        // The libraries are not asked about game layouts, so their tallies stay empty there. This
        // prints a dash and avoids a division by zero.
        if (total == 0)
            return "-";
        char buffer[64];
        // The percentage is of right guesses, but the first number in parentheses is of wrong
        // ones: 97 right of 100 prints as "97.00 % (3 of 100)".
        std::snprintf(buffer, sizeof buffer, "%.2f %% (%zu of %zu)", 100.0 * right / total, total - right, total);
        return buffer;
    }
};

// Judges by the letters read, not by the name of the layout. Naming another layout is right when
// it reads the piece alike, and naming none is right when the piece has no letters in it.
bool OursRight(const TDetection& d, std::span<const std::uint8_t> bytes, const std::u16string& truth) {
    if (d.content != TContent::Text)
        return truth.empty();
    return Letters(bytes, *d.Layout()) == truth;
}

// One row of the accuracy table: the set written in the layout, beside the libraries unless the
// layout is a game layout they do not know. Pieces the layout cannot write are left out, and so are
// pieces that a game layout writes as DOS 866 does.
void Row(const std::vector<std::u32string>& set, TLayout layout, const std::string& pieces, const char* language,
         bool showFailures) {
    TTally ours, enca, uchardet;
    int shown = 0;
    // Decides two things below: whether pieces that read alike in DOS 866 are skipped, and whether
    // the libraries are asked at all.
    const bool gameLayout = EncodingOf(layout).kind == TEncodingKind::GameLayout;
    for (const auto& text : set) {
        const auto encoded = TryEncode(text, layout);
        if (!encoded)
            continue;
        const TBytes& bytes = *encoded;
        const std::u16string truth = Letters(bytes, layout);
        // "Привет" has no Х, so Fargus writes it byte for byte as DOS 866 does, and nothing in it
        // could tell the two apart. RUS moves the р, so there the same word is counted.
        if (gameLayout && Letters(bytes, TLayout::Dos866) == truth)
            continue;
        const TDetection d = DetectBytes(bytes);
        const bool ok = OursRight(d, bytes, truth);
        ours.Add(ok);
        // shown is raised just for failures that are to be printed, because the tests before it
        // stop the evaluation first. At most 20 are listed for a row.
        if (!ok && showFailures && shown++ < 20) {
            std::u32string line = text;
            // Line breaks become bars so that a failure takes one line of the report.
            std::replace(line.begin(), line.end(), U'\n', U'|');
            std::printf("  %s as %s: %s\n", std::string(LayoutName(layout)).c_str(), d.DisplayName().c_str(),
                        ToUtf8(line).c_str());
        }
        if (!gameLayout) {
            // A library's guess is judged by the same measure as ours: decoded by iconv and
            // compared letter by letter with the truth.
            enca.Add(LettersIn(bytes, EncaGuess(bytes, language)) == truth);
            uchardet.Add(LettersIn(bytes, UchardetGuess(bytes)) == truth);
        }
    }
    // A layout that could write none of the pieces, or wrote them all as DOS 866 does, gets no
    // row.
    if (ours.total > 0)
        std::printf("| %s | %s | %s | %s | %s |\n", std::string(LayoutName(layout)).c_str(), pieces.c_str(),
                    ours.Text().c_str(), enca.Text().c_str(), uchardet.Text().c_str());
}

void MeasureAccuracy(bool showFailures) {
    // The model is built from the other half of the pages, so the detection is not measured on the
    // text it was counted from.
    const TPieces cut = CutPieces(ManPageTexts(THalf::Measure));
    std::printf("Accuracy on manpages-ru (odd-numbered pages): %zu pieces of 100-500 bytes, %zu snippets of 32 bytes,\n"
                "%zu of 25-48 bytes, each with at least one Russian letter. Wrong guesses in parentheses. Fargus and\n"
                "RUS count only pieces that read differently in DOS 866 (a Х for Fargus; р-я or Х for RUS). A guess\n"
                "is right when it decodes the piece to the same letters as the true layout.\n\n",
                cut.pieces.size(), cut.snippets.size(), cut.shorts.size());
    std::printf("| layout | pieces | glyphmill | enca -L ru | uchardet |\n|---|---|---|---|---|\n");
    for (const auto* set : {&cut.pieces, &cut.snippets, &cut.shorts}) {
        const bool long_ = set == &cut.pieces;
        const std::string size = long_ ? "100-500 bytes" : set == &cut.snippets ? "32 bytes" : "25-48 bytes";
        for (const TLayout layout : kLayouts) {
            // Fargus has two rows for each of the longer sets, around Х and upper-cased, in place
            // of the ordinary one. For the short pieces it uses the ordinary set, of which Row
            // keeps those with an Х.
            if (layout != TLayout::Fargus || set == &cut.shorts) {
                Row(*set, layout, size, "ru", showFailures);
                continue;
            }
            Row(long_ ? cut.khaPieces : cut.khaSnippets, layout, size + ", around each Х", "ru", showFailures);
            Row(long_ ? cut.upperPieces : cut.upperSnippets, layout, size + ", upper-cased", "ru", showFailures);
        }
    }

    // Ukrainian: what tells KOI8-U from KOI8-R and CP1125 from DOS 866 is its letters і ї є ґ.
    const TPieces ukrainian = CutPieces(UkrainianTexts());
    std::printf("\nUkrainian (the Ukrainian manual pages installed): %zu pieces of 100-500 bytes, %zu of 25-48 bytes,\n"
                "in each code page that can write Ukrainian (has і).\n\n",
                ukrainian.pieces.size(), ukrainian.shorts.size());
    std::printf("| layout | pieces | glyphmill | enca -L uk | uchardet |\n|---|---|---|---|---|\n");
    for (const auto* set : {&ukrainian.pieces, &ukrainian.shorts})
        for (const TLayout layout : kLayouts)
            if (ByteOfLetter(layout, u'і'))  // the code pages that can write Ukrainian
                Row(*set, layout, set == &ukrainian.pieces ? "100-500 bytes" : "25-48 bytes", "uk", showFailures);

    // Text of other languages in their 8-bit code pages: a good detection does not take it for
    // Russian.
    std::printf("\nOther languages in their 8-bit code pages (pieces of 100-500 bytes with a byte above 0x7F):\n\n");
    std::printf("| text | code page | pieces | called unknown 8-bit | taken for a layout |\n|---|---|---|---|---|\n");
    // These texts have no right layout to find, so there is no truth to compare with. What counts
    // is how often a layout is claimed for them.
    const struct {
        const char* folder;
        const char* charset;
    } foreign[] = {{"/usr/share/man/de", "ISO-8859-1"}, {"/usr/share/man/fr", "ISO-8859-1"},
                   {"/usr/share/man/pl", "ISO-8859-2"}, {"/usr/share/man/tr", "ISO-8859-9"}};
    for (const auto& [folder, charset] : foreign) {
        // With //TRANSLIT iconv replaces a character that the code page lacks, such as a
        // typographic quote, by a near one where it can. Without it a single such character would
        // drop the whole piece.
        TIconv cd((std::string(charset) + "//TRANSLIT").c_str(), "UTF-8");
        std::size_t unknown = 0, taken = 0;
        std::vector<std::u32string> pieces;
        std::mt19937 random(5);
        // The length is drawn within the loop's condition, once before each piece, and the loop
        // ends at the first piece that would run past the text.
        for (const auto& text : PageTexts(folder))
            for (std::size_t at = 0, length = 0; at + (length = std::uniform_int_distribution<std::size_t>(100, 500)(random)) <= text.size();
                 at += length)
                pieces.push_back(text.substr(at, length));
        for (const auto& text : pieces) {
            const std::string utf8 = ToUtf8(text);
            std::string out;
            if (!cd.Convert(utf8.data(), utf8.size(), out))
                continue;
            const TBytes bytes(out.begin(), out.end());
            // Pure ASCII reads alike in these code pages and says nothing about telling languages
            // apart.
            if (std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= 0x80; }))
                continue;
            const TDetection d = DetectBytes(bytes);
            // A third kind of answer raises neither count, so such pieces are missing from the
            // total and from the percentages.
            unknown += d.content == TContent::Unknown8Bit;
            taken += d.content == TContent::Text;
        }
        // Dividing by a hundredth of the total gives percent: with 150 unknown and 50 taken the
        // total is 2, and the shares are 75 % and 25 %. The test below skips the row when there is
        // nothing to divide by.
        const double total = static_cast<double>(unknown + taken) / 100;
        if (unknown + taken > 0)
            std::printf("| %s | %s | %zu | %.1f %% | %.1f %% |\n", folder, charset, unknown + taken, unknown / total,
                        taken / total);
    }
    std::printf("\n");
}

// ---- screens ----------------------------------------------------------------------------------

// The bytes read in the layout, whole, or none where the code page leaves one unmapped.
std::optional<std::u32string> Decode(std::span<const std::uint8_t> bytes, TLayout layout) {
    static std::map<TEncodingId, std::unique_ptr<TIconv>> decoders;
    auto& cd = decoders[CodePageOf(layout)];
    if (!cd)
        cd = std::make_unique<TIconv>("UTF-32LE", std::string(EncodingOf(CodePageOf(layout)).iconvName).c_str());
    // iconv knows the code page and not the game layouts on it, so the bytes are first brought to
    // the code page. The copy is needed because the caller's bytes are read-only.
    TBytes inPage(bytes.begin(), bytes.end());
    for (auto& b : inPage)
        b = ToDos866(layout, b);
    std::string out;
    if (!cd->Convert(inPage.data(), inPage.size(), out))
        return std::nullopt;
    // The text is sized from the output first, then filled with a plain copy, which relies on a
    // little-endian machine as LettersIn does.
    std::u32string text(out.size() / 4, U'\0');
    std::memcpy(text.data(), out.data(), text.size() * 4);
    return text;
}

struct TScreenTally {
    std::size_t right = 0, unsure = 0, wrong = 0;
    std::string Text() const {
        // As above, a hundredth of the total: 180 right, 15 unsure and 5 wrong give 2, thus 90.0 %
        // and 7.5 %. The wrong ones are printed as a bare count.
        const double total = static_cast<double>(right + unsure + wrong) / 100;
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%zu | %.1f %% (%zu) | %.1f %% (%zu) | %zu |", right + unsure + wrong,
                      right / total, right, unsure / total, unsure, wrong);
        return buffer;
    }
};

// What `convert --from auto --to utf8` does with the screen: converts it right, leaves it as not
// sure (or for any other reason), or converts it wrong.
void TallyScreen(const std::u32string& text, TLayout layout, TScreenTally& tally, bool showFailures, int& shown) {
    // Encode throws for a character that the layout lacks, so the caller has to pass a text that
    // the layout can write.
    const TBytes bytes = Encode(text, layout);
    const TDetection d = DetectBytes(bytes);
    const TAutoSource source = AutoSourceOf(d, TEncodingId::Utf8, bytes);
    // The whole decoded text must match here, not just its letters, since a frame turned into
    // other signs would spoil a screen. An answer in Unicode is ruled out before Decode, which is
    // meant for code pages, and counts as wrong. A failed Decode is an empty optional and equals
    // no text.
    const bool right = source.from && EncodingOf(*source.from).kind != TEncodingKind::Unicode &&
                       Decode(bytes, *source.from) == text;
    // The conditional picks one of the three counters, and the increment applies to the one
    // picked. A missing source is looked at first, so a screen left alone is not counted as wrong.
    ++(!source.from ? tally.unsure : right ? tally.right : tally.wrong);
    // Screens left alone are listed too. The counter belongs to the caller and runs on over the
    // sets of a code page, so at most 20 are listed for the page.
    if (!right && showFailures && shown++ < 20) {
        std::u32string line = text.substr(0, 200);
        std::replace(line.begin(), line.end(), U'\n', U'|');
        std::printf("  %s %s %s (%.2f): %s\n", std::string(LayoutName(layout)).c_str(), source.from ? "as" : "left,",
                    source.from ? d.DisplayName().c_str() : source.skip.c_str(), d.confidence, ToUtf8(line).c_str());
    }
}

// Screens drawn in pseudo-graphics (ScreenMaker.h) in every code page that can draw them, as
// `--from auto --to utf8` takes them.
void MeasureScreens(bool showFailures) {
    constexpr std::size_t kScreens = 200, kDrawingOnly = 100;
    const std::vector<std::u32string> russian = ManPageTexts(THalf::Measure);
    const std::vector<std::u32string> ukrainian = UkrainianTexts();
    std::printf("Screens drawn in pseudo-graphics (frames, menus, tables, separators, shaded bars around lines of\n"
                "prose from the odd-numbered pages of manpages-ru, Ukrainian pages for KOI8-U and CP1125), in every\n"
                "code page that can draw them, as `convert --from auto --to utf8` takes them: converted to the very\n"
                "same text, left as not sure (or for another reason), or converted wrong.\n\n");
    std::printf("| code page | screens | how many | converted right | left as they are | wrong |\n|---|---|---|---|---|---|\n");
    // A sample of single and double frames, corners, crossings and shades. A code page that lacks
    // even one of them is left out of the table.
    const std::u32string drawing = U"═║╔╗╚╝╠╣─│┌┐└┘├┤┬┴┼░▒▓█";
    for (const TLayout layout : kLayouts) {
        if (EncodingOf(layout).kind != TEncodingKind::CodePage || !TryEncode(drawing, layout))
            continue;
        // Both letters are asked for because the prose may hold either. Without any Ukrainian
        // pages installed, these code pages fall back to the Russian prose.
        const bool uk = ByteOfLetter(layout, u'і') && ByteOfLetter(layout, u'ы') && !ukrainian.empty() &&
                        (layout == *EncodingOfKey("koi8-u") || layout == *EncodingOfKey("cp1125"));
        // The seed depends on the layout, so code pages get different screens, yet the same ones
        // on each run while the numbering of the layouts stays as it is.
        TScreenMaker maker(uk ? ukrainian : russian, 1 + static_cast<std::uint32_t>(layout));
        const std::string name(LayoutName(layout));
        int shown = 0;
        for (const std::size_t lines : {std::size_t{40}, std::size_t{3}}) {
            TScreenTally tally;
            for (std::size_t i = 0; i < kScreens; ++i) {
                std::u32string screen = maker.Screen(lines);
                // The prose may hold a character that this code page lacks. Such a screen is
                // skipped and not replaced, so the "how many" column can be below 200.
                if (!TryEncode(screen, layout))
                    continue;
                TallyScreen(screen, layout, tally, showFailures, shown);
            }
            std::printf("| %s | 0-%zu lines of prose%s | %s\n", name.c_str(), lines, uk ? ", Ukrainian" : "",
                        tally.Text().c_str());
        }
        TScreenTally tally;
        for (std::size_t i = 0; i < kDrawingOnly; ++i)
            TallyScreen(maker.DrawingOnly(), layout, tally, showFailures, shown);
        std::printf("| %s | drawing only | %s\n", name.c_str(), tally.Text().c_str());
    }
    std::printf("\n");
}

// ---- speed -------------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// steady_clock does not jump when the system time is set, so the difference is a true duration.
double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its values by copy, as it sorts them. There must be at least one: with none, the even case
// would index before the start. Of seven rounds it gives the fourth smallest, which one slow round
// hardly moves.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// CPU time of the whole process: waiting for the disk or for other programs is not in it.
double CpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The detection alone, without the file system: per layout, the CPU time of one text of 1-8 KiB
// (the best of several rounds, which a loaded machine disturbs least).
void MeasureInMemory(const std::u32string& all) {
    constexpr std::size_t kTexts = 2000;
    constexpr int kRounds = 7;
    std::printf("In memory: CPU time per text of 1-8 KiB, best of %d rounds over %zu texts:\n", kRounds, kTexts);
    for (const TLayout layout : kLayouts) {
        // The seed is the same for all layouts, so they are timed on the same slices as long as
        // they can write them. A slice that a layout cannot write is replaced by a further draw.
        std::mt19937 random(11);
        std::vector<TBytes> texts;
        std::size_t bytes = 0;
        while (texts.size() < kTexts) {
            const std::size_t length = std::uniform_int_distribution<std::size_t>(1024, 8192)(random);
            // The joined text must have at least 8192 characters, or the upper bound would wrap
            // around.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, all.size() - length)(random);
            if (auto encoded = TryEncode(all.substr(at, length), layout)) {
                bytes += encoded->size();
                texts.push_back(*std::move(encoded));
            }
        }
        double best = 1e9;
        // Using the results keeps the compiler from dropping the calls. A zero at the end also
        // shows that no text got a layout.
        std::size_t decided = 0;
        for (int r = 0; r < kRounds; ++r) {
            // The clock is read around the full set of texts, since a single detection is too
            // short to be timed well.
            const double start = CpuSeconds();
            for (const auto& text : texts)
                decided += DetectBytes(text).layouts.size();
            best = std::min(best, CpuSeconds() - start);
        }
        // Seconds for the whole set become microseconds for one text: 0.02 s over 2000 texts is 10
        // us.
        std::printf("  %-14s %5.2f us (%.0f bytes on average)%s\n", std::string(LayoutName(layout)).c_str(),
                    best * 1e6 / kTexts, static_cast<double>(bytes) / kTexts, decided ? "" : " (nothing decided)");
    }
    std::printf("\n");
}

void MeasureSpeed(const fs::path& work) {
    constexpr std::size_t kFiles = 10000;
    constexpr int kRounds = 7;
    const auto texts = ManPageTexts(THalf::Measure);
    // The pages are joined so that a slice can start anywhere. Some slices run over the end of one
    // page into the next.
    std::u32string all;
    for (const auto& t : texts)
        all += t;

    std::string pattern = (work / "glyphmill-detect-XXXXXX").string();
    // mkdtemp replaces the six X in place with a name not yet taken, so it needs a writable
    // buffer, and pattern holds the real folder afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        ThrowErrno("mkdtemp");
    const fs::path folder = pattern;
    std::mt19937 random(7);
    std::vector<std::string> names;
    std::uint64_t bytesTotal = 0;
    for (std::size_t i = 0; i < kFiles; ++i) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1024, 8192)(random);
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, all.size() - length)(random);
        // The layouts take turns, so the files are spread over them as evenly as the count allows.
        const TBytes bytes = Encode(all.substr(at, length), kLayouts[i % kLayoutCount]);
        char name[32];
        std::snprintf(name, sizeof name, "file%05zu.txt", i);
        names.push_back(name);
        FILE* f = std::fopen((folder / name).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        bytesTotal += bytes.size();
    }
    // Both loops below open the files relative to this folder, so the cost of resolving its path
    // falls on neither of them.
    TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    std::size_t sink = 0;
    const auto readAll = [&] {
        // The baseline reads up to the size of the detection's sample, not the whole of a longer
        // file, so that the comparison is with the reading that detection needs. One buffer serves
        // all files, which keeps allocation out of the measure.
        std::vector<std::uint8_t> buffer(kDetectSampleSize);
        for (const auto& name : names) {
            TFd fd(::openat(dir.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
            sink += ReadUpTo(fd.Get(), buffer.data(), buffer.size());
        }
    };
    std::size_t decided = 0;
    // This time includes opening and reading the file, so the ratio printed at the end is of the
    // whole work to the reading alone.
    const auto detectAll = [&] {
        for (const auto& name : names)
            decided += DetectFile(dir.Get(), name).layouts.size();
    };
    // An untimed round of both. It brings the files into the page cache, so that the first timed
    // round is not slower than the rest.
    readAll();
    detectAll();
    std::vector<double> tr, td;
    // The two are timed in alternation, so that a slow spell of the machine falls on both and not
    // on one side of the ratio.
    for (int r = 0; r < kRounds; ++r) {
        tr.push_back(Seconds(readAll));
        td.push_back(Seconds(detectAll));
    }
    const double read = Median(tr), detect = Median(td);
    MeasureInMemory(all);
    // The ratio is of the two medians: 30 ms of detecting beside 20 ms of reading prints as 1.50.
    std::printf("Speed: %zu files, %.1f MiB (1-8 KiB each, the %zu layouts in turn), medians of %d rounds side by side:\n"
                "  reading every file once   %.1f ms\n  detecting every file      %.1f ms  (%.2f x the time; goal <= 2 x)\n\n",
                kFiles, bytesTotal / 1048576.0, kLayoutCount, kRounds, read * 1e3, detect * 1e3, detect / read);
    // Reads both sums, so the work that made them cannot be optimized away, and tells of a run in
    // which nothing was read or no layout was found.
    if (sink == 0 || decided == 0)
        std::printf("(nothing read)\n");
    fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    fs::path work = fs::temp_directory_path();
    bool showFailures = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Acts at once and skips the arguments after it, before any table is printed, so the
        // output is the header alone.
        if (arg == "--print-model") {
            PrintModel();
            return 0;
        }
        if (arg == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (arg == "--failures")
            showFailures = true;
        else
            work = arg;
    }
    try {
        if (only.empty() || only == "accuracy")
            MeasureAccuracy(showFailures);
        // The screens belong to the accuracy measure as well, so "accuracy" runs both and
        // "screens" runs this part alone.
        if (only.empty() || only == "accuracy" || only == "screens")
            MeasureScreens(showFailures);
        if (only.empty() || only == "speed")
            MeasureSpeed(work);
    } catch (const std::exception& e) {
        // Goes to standard error, which keeps the tables already printed on standard output free
        // of it. The status of 1 tells a calling script that the run was cut short.
        std::fprintf(stderr, "glyphmill_detect_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}

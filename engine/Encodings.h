// The one list of the encodings the program knows, and of the window's seven code page choices
// (pairs of its entries). Every other place loops over these lists or asks them; adding an
// encoding is one entry here plus its data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "CodePageTables.h"
#include "CyrillicMappings.h"
#include "ConvertOptions.h"

// Marks a text the window shows translated; the window's translation tool collects it from here
// (see qt_add_lupdate in CMakeLists.txt). The engine itself uses the English text.
#define GLYPHMILL_WINDOW_TEXT(context, text) text

namespace glyphmill {

enum class TEncodingKind : std::uint8_t {
    CodePage,    // 8-bit, with the published mapping of every byte
    GameLayout,  // a code page with a few letters moved, as the game fonts have them
    Unicode,     // UTF-8, UTF-16 or UTF-32
};

// An encoding by its place in kEncodings. The entries that the code treats specially have a name
// here; any other entry is its index.
enum class TEncodingId : std::uint8_t {
    Dos866 = 0,
    Win1251 = 1,
    Koi8r = 2,
    Fargus = 3,
    Rus = 4,
    Utf8 = 10,
    Utf8Bom = 11,
    Utf16Le = 12,
    Utf16LeBom = 13,
    Utf16Be = 14,
    Utf16BeBom = 15,
    Utf32Le = 16,
    Utf32LeBom = 17,
    Utf32Be = 18,
    Utf32BeBom = 19,
};

// A game layout writes bytes from..from+count-1 where its code page has to..to+count-1.
struct TByteMove {
    std::uint8_t from = 0;
    std::uint8_t to = 0;
    std::uint8_t count = 1;
};

struct TByteRange {
    std::uint8_t first = 0;
    std::uint8_t last = 0;
};

struct TEncoding {
    // "cp866": what the journal stores; also taken on the command line.
    std::string_view key;
    // "DOS 866": what the detection, the preview and the messages call it.
    std::string_view name;
    // "WIN 1251": its word in a run's options ("DOS 866 -> WIN 1251").
    std::string_view runWord;
    // The command line's other names for --from and --to, separated by commas, the first its
    // short name; none for an encoding the command does not convert.
    std::string_view aliases;
    // glibc iconv's name of a code page, against which its mapping is tested; of a Unicode form, its
    // name without a byte order mark ("UTF-16LE"), which also names it in a message on bytes that
    // are not that form.
    std::string_view iconvName;
    TEncodingKind kind = TEncodingKind::CodePage;
    // A Unicode form: the bytes of its code unit (1 for UTF-8, 2, 4), their order, and whether it
    // is written with a byte order mark.
    std::uint8_t unitSize = 1;
    bool bigEndian = false;
    bool byteOrderMark = false;
    // A code page: the character of every byte.
    const TByteMapping* mapping = nullptr;
    // Told apart from the others by the detection, which has letter data for it.
    bool detected = false;
    // For a code page rarely met: how much likelier (a natural logarithm) the detection needs its
    // reading of a text than a reading by other letters to name it, so that one or two letters
    // that its reading favours do not outweigh how seldom the code page is met.
    std::uint8_t rarity = 0;
    // A game layout: the code page it is written in, the bytes it moves, and the bytes it leaves
    // unused (where its code page has the letters it moved away).
    TEncodingId base = TEncodingId::Dos866;
    std::span<const TByteMove> moves;
    std::span<const TByteRange> unused;
};

namespace encodings_data {

// DOS 866 with the capital Х at 0xF0 instead of 0x95 (what the "Fargus" rules convert).
inline constexpr TByteMove kFargusMoves[] = {{0xF0, 0x95, 1}};
inline constexpr TByteRange kFargusUnused[] = {{0x95, 0x95}};
// DOS 866 with р–я at 0xB0–0xBF instead of 0xE0–0xEF and the capital Х written as the Latin X
// (what the "RUS; 7Wolf; LevCorp" rules convert).
inline constexpr TByteMove kRusMoves[] = {{0xB0, 0xE0, 16}, {'X', 0x95, 1}};
inline constexpr TByteRange kRusUnused[] = {{0x95, 0x95}, {0xE0, 0xEF}};

}  // namespace encodings_data

// An 8-bit code page, by its published mapping.
constexpr TEncoding CodePage(std::string_view key, std::string_view name, std::string_view runWord,
                             std::string_view aliases, std::string_view iconvName, const TByteMapping& mapping,
                             bool detected, std::uint8_t rarity = 0) {
    TEncoding e;
    e.key = key, e.name = name, e.runWord = runWord, e.aliases = aliases, e.iconvName = iconvName;
    e.kind = TEncodingKind::CodePage;
    e.mapping = &mapping;
    e.detected = detected;
    e.rarity = rarity;
    return e;
}

// A Unicode form (UTF-8, UTF-16 or UTF-32 of either byte order), written with or without a byte
// order mark.
constexpr TEncoding Unicode(std::string_view key, std::string_view name, std::string_view runWord,
                            std::string_view aliases, std::string_view iconvName, std::uint8_t unitSize,
                            bool bigEndian, bool byteOrderMark) {
    TEncoding e;
    e.key = key, e.name = name, e.runWord = runWord, e.aliases = aliases, e.iconvName = iconvName;
    e.kind = TEncodingKind::Unicode;
    e.unitSize = unitSize, e.bigEndian = bigEndian, e.byteOrderMark = byteOrderMark;
    return e;
}

// A game layout, by its code page and the bytes it moves there.
constexpr TEncoding GameLayout(std::string_view key, std::string_view name, std::string_view runWord,
                               std::string_view aliases, TEncodingId base, std::span<const TByteMove> moves,
                               std::span<const TByteRange> unused) {
    TEncoding e;
    e.key = key, e.name = name, e.runWord = runWord, e.aliases = aliases;
    e.kind = TEncodingKind::GameLayout;
    e.base = base, e.moves = moves, e.unused = unused;
    e.detected = true;
    return e;
}

// The rarity of Mac Cyrillic, whose reading of a short Windows-1251 text (Я starting a word is its
// я) or an upper-case Fargus text (Fargus's Х is its р) can be likelier by a hair. One nat: more
// costs more Mac texts than it saves others (glyphmill_detect_bench). The other code pages need
// none; KOI8-U and CP1125 write the Russian letters as KOI8-R and DOS 866 do.
inline constexpr std::uint8_t kRareCodePage = 1;

inline constexpr TEncoding kEncodings[] = {
    CodePage("cp866", "DOS 866", "DOS 866", "dos,866,ibm866", "CP866", kCp866Mapping, true),
    CodePage("cp1251", "Windows-1251", "WIN 1251", "win,1251,windows-1251", "CP1251", kWindows1251Mapping, true),
    CodePage("koi8-r", "KOI8-R", "KOI8-R", "koi,koi8r", "KOI8-R", kKoi8RMapping, true),
    GameLayout("fargus", "Fargus", "Fargus", "fargus", TEncodingId::Dos866, encodings_data::kFargusMoves,
               encodings_data::kFargusUnused),
    GameLayout("rus", "RUS", "RUS; 7Wolf; LevCorp", "rus,7wolf,levcorp", TEncodingId::Dos866, encodings_data::kRusMoves,
               encodings_data::kRusUnused),
    CodePage("iso-8859-5", "ISO-8859-5", "ISO-8859-5", "iso,iso8859-5", "ISO-8859-5", kIso8859_5Mapping, true),
    CodePage("koi8-u", "KOI8-U", "KOI8-U", "koi8u", "KOI8-U", kKoi8UMapping, true),
    CodePage("cp1125", "CP1125", "CP1125", "1125,ruscii", "CP1125", kCp1125Mapping, true),
    CodePage("mac-cyrillic", "Mac Cyrillic", "Mac Cyrillic", "mac,maccyrillic,cp10007", "MAC-CYRILLIC",
             kMacCyrillicMapping, true, kRareCodePage),
    CodePage("cp855", "CP855", "CP855", "855,ibm855", "CP855", kCp855Mapping, true),
    Unicode("utf-8", "UTF-8", "UTF-8", "utf8", "UTF-8", 1, false, false),
    Unicode("utf-8-bom", "UTF-8 with BOM", "UTF-8 BOM", "utf8-bom,utf8bom", "UTF-8", 1, false, true),
    // What Windows calls "Unicode" is UTF-16LE with its mark; iconv's UTF-16 and UTF-32 write the
    // mark and then, on this little-endian machine as on Windows, the little-endian form.
    Unicode("utf-16le", "UTF-16LE", "UTF-16LE", "utf16le", "UTF-16LE", 2, false, false),
    Unicode("utf-16le-bom", "UTF-16LE with BOM", "UTF-16LE BOM", "utf16le-bom,utf-16,utf16,unicode", "UTF-16LE", 2,
            false, true),
    Unicode("utf-16be", "UTF-16BE", "UTF-16BE", "utf16be", "UTF-16BE", 2, true, false),
    Unicode("utf-16be-bom", "UTF-16BE with BOM", "UTF-16BE BOM", "utf16be-bom", "UTF-16BE", 2, true, true),
    Unicode("utf-32le", "UTF-32LE", "UTF-32LE", "utf32le", "UTF-32LE", 4, false, false),
    Unicode("utf-32le-bom", "UTF-32LE with BOM", "UTF-32LE BOM", "utf32le-bom,utf-32,utf32", "UTF-32LE", 4, false,
            true),
    Unicode("utf-32be", "UTF-32BE", "UTF-32BE", "utf32be", "UTF-32BE", 4, true, false),
    Unicode("utf-32be-bom", "UTF-32BE with BOM", "UTF-32BE BOM", "utf32be-bom", "UTF-32BE", 4, true, true),
};
inline constexpr std::size_t kEncodingCount = std::size(kEncodings);

constexpr const TEncoding& EncodingOf(TEncodingId id) { return kEncodings[static_cast<std::size_t>(id)]; }
constexpr TEncodingId EncodingAt(std::size_t index) { return static_cast<TEncodingId>(index); }

// One item of the window's code page choice: the conversion between two code pages by the
// letters-only table of its item (none for "Don't convert"). The item's index is its
// TCodePageMode.
struct TCodePageChoice {
    std::optional<TEncodingId> from;
    std::optional<TEncodingId> to;
    // The radio item's caption, as designed; only the first is words to translate.
    std::string_view caption;
    // The item's tooltip, which the window translates.
    const char* hint = nullptr;
    const std::array<std::uint8_t, 256>* table = nullptr;
};

inline constexpr TCodePageChoice kCodePageChoices[] = {
    {std::nullopt, std::nullopt, GLYPHMILL_WINDOW_TEXT("CodePages", "Don't convert"),
     GLYPHMILL_WINDOW_TEXT("CodePages", "Leaves the code page as it is: only the ticked options change bytes."),
     nullptr},
    {TEncodingId::Dos866, TEncodingId::Win1251, "DOS866   -- >>  WIN1251",
     GLYPHMILL_WINDOW_TEXT("CodePages", "Moves the Russian letters and № from DOS 866 to their places in Windows-1251. "
                                        "For a DOS text that a Windows program or font is to show."),
     &DosToWinTable},
    {TEncodingId::Dos866, TEncodingId::Koi8r, "DOS866    -->>  KOI8-R",
     GLYPHMILL_WINDOW_TEXT("CodePages", "Moves the Russian letters from DOS 866 to their places in KOI8-R; № becomes N, "
                                        "which KOI8-R lacks. For a DOS text that a KOI8-R program or font is to show."),
     &DosToKoiTable},
    {TEncodingId::Win1251, TEncodingId::Dos866, "WIN1251  -->>  DOS866",
     GLYPHMILL_WINDOW_TEXT("CodePages", "Moves the Russian letters and № from Windows-1251 to their places in DOS 866, "
                                        "and typographic quotes to plain ones. For a Windows text that a DOS program "
                                        "or game font is to show."),
     &WinToDosTable},
    {TEncodingId::Win1251, TEncodingId::Koi8r, "WIN1251  -->>  KOI8-R",
     GLYPHMILL_WINDOW_TEXT("CodePages", "Moves the Russian letters from Windows-1251 to their places in KOI8-R, № "
                                        "becomes N and typographic quotes plain ones. For a Windows text that a KOI8-R "
                                        "program or font is to show."),
     &WinToKoiTable},
    {TEncodingId::Koi8r, TEncodingId::Win1251, "KOI8-R     -->>  WIN1251",
     GLYPHMILL_WINDOW_TEXT("CodePages", "Moves the Russian letters from KOI8-R to their places in Windows-1251; byte "
                                        "BE becomes №. For a KOI8-R text that a Windows program or font is to show."),
     &KoiToWinTable},
    {TEncodingId::Koi8r, TEncodingId::Dos866, "KOI8-R     -->>  DOS866",
     GLYPHMILL_WINDOW_TEXT("CodePages", "Moves the Russian letters from KOI8-R to their places in DOS 866; byte BE "
                                        "becomes №. For a KOI8-R text that a DOS program or game font is to show."),
     &KoiToDosTable},
};
inline constexpr std::size_t kCodePageChoiceCount = std::size(kCodePageChoices);

// The choice of a mode; none for a value outside the radio group.
constexpr const TCodePageChoice* ChoiceOf(TCodePageMode mode) {
    const auto index = static_cast<int>(mode);
    if (index < 0 || static_cast<std::size_t>(index) >= kCodePageChoiceCount)
        return nullptr;
    return &kCodePageChoices[index];
}

// The character of the byte in a code page, or none where the code page has no character.
constexpr std::optional<char16_t> CharacterOf(const TEncoding& page, std::uint8_t byte) {
    if (byte < 0x80)
        return byte;
    const char16_t c = (*page.mapping)[byte];
    if (c == kNoCharacter)
        return std::nullopt;
    return c;
}

// A game layout's byte as its code page writes it; any other byte as it is.
constexpr std::uint8_t ToBaseByte(const TEncoding& encoding, std::uint8_t byte) {
    for (const TByteMove& move : encoding.moves)
        if (byte >= move.from && byte - move.from < move.count)
            return static_cast<std::uint8_t>(move.to + (byte - move.from));
    return byte;
}

// The first of the command line's aliases ("dos"); empty for an encoding the command does not
// convert.
std::string_view ShortName(const TEncoding& encoding);
// The encoding of the command line's name (any case, its key or one of its aliases), if the
// command converts it.
std::optional<TEncodingId> EncodingOfArgument(std::string_view name);
// The encoding whose key the journal stored.
std::optional<TEncodingId> EncodingOfKey(std::string_view key);
// The window's item that converts between the two, if there is one.
std::optional<TCodePageMode> CodePageModeOf(TEncodingId from, TEncodingId to);

}  // namespace glyphmill

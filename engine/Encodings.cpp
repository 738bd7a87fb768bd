/*
 * Looks up encodings and code page choices by linear search of the constant tables in Encodings.h,
 * and checks those tables at compile time. The command line's names are matched in any case
 * against keys and aliases, the journal's keys exactly, and a pair of encodings against the
 * window's items. Each search turns the index it stops at into an enum value, which is right only
 * while table order and enum numbers agree; the assertions stop the build when they do not.
 */
#include "Encodings.h"

#include <algorithm>
#include <cctype>

namespace glyphmill {

namespace {

// The names the code uses stand where the list has them.
static_assert(EncodingOf(TEncodingId::Dos866).key == "cp866");
static_assert(EncodingOf(TEncodingId::Win1251).key == "cp1251");
static_assert(EncodingOf(TEncodingId::Koi8r).key == "koi8-r");
static_assert(EncodingOf(TEncodingId::Fargus).key == "fargus");
static_assert(EncodingOf(TEncodingId::Rus).key == "rus");
static_assert(EncodingOf(TEncodingId::Utf8).key == "utf-8");
static_assert(EncodingOf(TEncodingId::Utf8Bom).key == "utf-8-bom");
static_assert(EncodingOf(TEncodingId::Utf16Le).key == "utf-16le");
static_assert(EncodingOf(TEncodingId::Utf16LeBom).key == "utf-16le-bom");
static_assert(EncodingOf(TEncodingId::Utf16Be).key == "utf-16be");
static_assert(EncodingOf(TEncodingId::Utf16BeBom).key == "utf-16be-bom");
static_assert(EncodingOf(TEncodingId::Utf32Le).key == "utf-32le");
static_assert(EncodingOf(TEncodingId::Utf32LeBom).key == "utf-32le-bom");
static_assert(EncodingOf(TEncodingId::Utf32Be).key == "utf-32be");
static_assert(EncodingOf(TEncodingId::Utf32BeBom).key == "utf-32be-bom");
// The window's items are numbered as TCodePageMode numbers them.
static_assert(kCodePageChoiceCount == cpKoiToDos + 1);
static_assert(kCodePageChoices[cpNone].table == nullptr);
static_assert(kCodePageChoices[cpDosToWin].table == &DosToWinTable);
static_assert(kCodePageChoices[cpDosToKoi].table == &DosToKoiTable);
static_assert(kCodePageChoices[cpWinToDos].table == &WinToDosTable);
static_assert(kCodePageChoices[cpWinToKoi].table == &WinToKoiTable);
static_assert(kCodePageChoices[cpKoiToWin].table == &KoiToWinTable);
static_assert(kCodePageChoices[cpKoiToDos].table == &KoiToDosTable);

constexpr bool EveryEntryIsWhole() {
    for (const TEncoding& e : kEncodings) {
        if (e.key.empty() || e.name.empty() || e.runWord.empty())
            return false;
        // A code page's mapping is a reference taken by CodePage(); its address is not compared with
        // null here, which the sanitizer build cannot do at compile time.
        if (e.kind == TEncodingKind::CodePage && e.iconvName.empty())
            return false;
        // ToBaseByte moves a byte one step only, so a layout's base must itself be a code page,
        // not another layout.
        if (e.kind == TEncodingKind::GameLayout && EncodingOf(e.base).kind != TEncodingKind::CodePage)
            return false;
        if (e.kind == TEncodingKind::Unicode &&
            (e.detected || e.iconvName.empty() || (e.unitSize != 1 && e.unitSize != 2 && e.unitSize != 4)))
            return false;
    }
    return true;
}
static_assert(EveryEntryIsWhole());

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters of b
    // as a has. The lambda takes unsigned char since std::tolower is undefined for negative
    // values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Whether `name` is one of the comma-separated `aliases`, in any case.
bool AmongAliases(std::string_view name, std::string_view aliases) {
    while (!aliases.empty()) {
        const std::size_t comma = aliases.find(',');
        if (SameIgnoringCase(name, aliases.substr(0, comma)))
            return true;
        // After the last alias comma is npos, and npos + 1 wraps to 0: without this case substr
        // would return the same list and the loop would not end. From "dos,866,ibm866" the rest is
        // "866,ibm866", then "ibm866", then empty.
        aliases = comma == std::string_view::npos ? std::string_view{} : aliases.substr(comma + 1);
    }
    return false;
}

}  // namespace

std::string_view ShortName(const TEncoding& encoding) {
    return encoding.aliases.substr(0, encoding.aliases.find(','));
}

std::optional<TEncodingId> EncodingOfArgument(std::string_view name) {
    for (std::size_t i = 0; i < kEncodingCount; ++i) {
        const TEncoding& e = kEncodings[i];
        // An entry without aliases is skipped even if its key matches: that is how a table entry
        // is kept from the command line.
        if (!e.aliases.empty() && (SameIgnoringCase(name, e.key) || AmongAliases(name, e.aliases)))
            return EncodingAt(i);
    }
    return std::nullopt;
}

std::optional<TEncodingId> EncodingOfKey(std::string_view key) {
    for (std::size_t i = 0; i < kEncodingCount; ++i)
        if (kEncodings[i].key == key)
            return EncodingAt(i);
    return std::nullopt;
}

std::optional<TCodePageMode> CodePageModeOf(TEncodingId from, TEncodingId to) {
    // The first item's empty optionals equal no encoding, so cpNone is never returned. Win1251 to
    // Koi8r stops at index 4, cpWinToKoi; a pair without an item, such as Dos866 to Utf8, gives
    // none.
    for (std::size_t i = 0; i < kCodePageChoiceCount; ++i)
        if (kCodePageChoices[i].from == from && kCodePageChoices[i].to == to)
            return static_cast<TCodePageMode>(i);
    return std::nullopt;
}

}  // namespace glyphmill

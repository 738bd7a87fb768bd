// UTF-16 and UTF-32 text told by its mark or its high bytes (see WideText.h).
#include "WideText.h"

#include <algorithm>

#include "UnicodeForms.h"

namespace glyphmill {

namespace {

// The forms with a mark, the four-byte marks first: UTF-32LE's begins with UTF-16LE's.
constexpr TEncodingId kMarked[] = {TEncodingId::Utf32LeBom, TEncodingId::Utf32BeBom, TEncodingId::Utf16LeBom,
                                   TEncodingId::Utf16BeBom};

TWideForm FormOf(TEncodingId id) { return {EncodingOf(id).unitSize, EncodingOf(id).bigEndian}; }

// A control character that no text holds: the binary test's control bytes (all but TAB, LF, FF,
// CR, SUB and ESC), NUL, DEL and the C1 controls.
constexpr bool IsForeignControl(char32_t c) {
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != 0x1A && c != 0x1B;
    return c >= 0x7F && c < 0xA0;
}

constexpr bool IsLetter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||
           (c >= 0x400 && c <= 0x52F);
}

// The characters of Latin and Cyrillic text: Latin-1 and Latin Extended, Cyrillic, general
// punctuation (dashes, quotes, …), currency signs, letterlike symbols (№, ™), arrows, and a DOS
// screen's box drawing and blocks.
constexpr bool IsLatinOrCyrillicText(char32_t c) {
    return (c < 0x250 && !IsForeignControl(c)) || (c >= 0x400 && c <= 0x52F) || (c >= 0x2000 && c <= 0x21FF) ||
           (c >= 0x2500 && c <= 0x25FF);
}

// A character of the Private Use Area: what the letters of an 8-bit text make when read as
// UTF-16 (Windows-1251's а–ш are E0–F8, and "яю", FF FE, begins many a word's end: "влияют").
constexpr bool IsPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

struct TWideReading {
    std::size_t invalid = 0;  // units that are not of the form (lone surrogates, values too high)
    std::size_t privateUse = 0;
    std::size_t characters = 0;
    std::size_t foreignControls = 0;
    std::size_t letters = 0;
    std::size_t others = 0;  // neither Latin nor Cyrillic text
};

// Reads the bytes in the form; a character cut by the end is left out. With `latinOrCyrillic`,
// stops at a unit not of the form, at a control character, or as soon as too many characters
// are neither Latin nor Cyrillic text (an 8-bit text read as UTF-16 is ideographs from its first
// characters on).
TWideReading Read(TWideForm form, std::span<const std::uint8_t> bytes, bool latinOrCyrillic) {
    TWideReading reading;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int length = DecodeOneWide(form, bytes.data() + i, bytes.size() - i, c);
        if (length == 0)
            break;
        if (length < 0) {
            ++reading.invalid;
            if (latinOrCyrillic)
                break;
            i += form.unitSize;
            continue;
        }
        i += static_cast<std::size_t>(length);
        ++reading.characters;
        reading.foreignControls += IsForeignControl(c);
        reading.letters += IsLetter(c);
        reading.others += !IsLatinOrCyrillicText(c);
        reading.privateUse += IsPrivateUse(c);
        if (latinOrCyrillic && (reading.foreignControls > 0 || reading.others * 10 > std::max<std::size_t>(reading.characters, 10)))
            break;
    }
    return reading;
}

}  // namespace

std::optional<TEncodingId> DetectWideText(std::span<const std::uint8_t> bytes) {
    for (const TEncodingId id : kMarked) {
        const std::span<const std::uint8_t> mark = ByteOrderMarkOf(FormOf(id));
        if (bytes.size() < mark.size() || !std::equal(mark.begin(), mark.end(), bytes.begin()))
            continue;
        // Text of any script, with controls as seldom as in 8-bit text that is not binary, and
        // not made of private characters as an 8-bit text that starts with the mark's bytes is.
        // A stray unit not of the form (a lone surrogate: one, or one in a hundred characters)
        // is the conversion's to refuse with its place; binary read as UTF-16 has one in every
        // few dozen units.
        const TWideReading reading = Read(FormOf(id), bytes.subspan(mark.size()), false);
        const std::size_t read = std::max<std::size_t>(reading.characters, 1);
        if (reading.invalid <= std::max<std::size_t>(1, read / 100) && reading.foreignControls * 10 < read &&
            reading.privateUse * 10 < read)
            return id;
    }
    // Without a mark, only what cannot be 8-bit text: all of it Latin or Cyrillic text with no
    // control character, at least a third of it letters. In UTF-16LE an ASCII character is its
    // byte and a zero, a Cyrillic letter its byte and 0x04; read the other way round these are
    // characters of other scripts.
    for (const TEncodingId id : {TEncodingId::Utf16Le, TEncodingId::Utf16Be}) {
        const TWideReading reading = Read(FormOf(id), bytes, true);
        if (reading.invalid == 0 && reading.characters >= 2 && reading.foreignControls == 0 &&
            reading.others * 10 <= reading.characters && reading.letters * 3 >= reading.characters)
            return id;
    }
    return std::nullopt;
}

}  // namespace glyphmill

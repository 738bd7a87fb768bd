// The options of one conversion, as the window's controls hold them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace glyphmill {

// An entry of the registry of encodings (Encodings.h).
enum class TEncodingId : std::uint8_t;

// The item index of the code page radio group; kCodePageChoices (Encodings.h) says which two
// encodings each item converts between, and by which table.
enum TCodePageMode : int {
    cpNone = 0,
    cpDosToWin = 1,
    cpDosToKoi = 2,
    cpWinToDos = 3,
    cpWinToKoi = 4,
    cpKoiToWin = 5,
    cpKoiToDos = 6,
};

// In the order in which ConvertByte consults them. The replacement numbers stay text: they are
// parsed only when a byte needs them, so a bad text fails exactly the bytes that reach it.
struct TConvertOptions {
    bool FargusToDos = false;
    bool FoldYo = false;
    bool DosToFargus = false;
    bool RusToDos = false;
    bool RusToFargus = false;
    bool ReplaceEnabled = false;
    std::string ReplaceFromText;
    std::string ReplaceToText;
    TCodePageMode CodePage = cpNone;
    // Both set: a conversion that is none of the window's code page items (CodePage is then
    // cpNone), of every character by the two encodings' published mappings (BlockConversion.h).
    // A game layout converts as its code page after its rule. The byte options above then act on
    // the 8-bit side only: on the source's bytes (after its layout's rule) before the conversion,
    // or, from UTF-8, on the target's bytes (after its layout's rule) after it.
    // To alone: a run whose files each convert from the encoding detected in them (each file's
    // own options then have both).
    std::optional<TEncodingId> From = std::nullopt;
    std::optional<TEncodingId> To = std::nullopt;

    // A conversion by the published mappings, whose output may differ in length from its input.
    bool Transcodes() const { return From.has_value() && To.has_value(); }

    bool operator==(const TConvertOptions&) const = default;
};

}  // namespace glyphmill

/*
 * Converts one byte through a fixed chain of optional rules, each working on what the previous one
 * left, so their order is part of the result. A bad replacement number surfaces as EConvertError
 * from the parser.
 */
#include "ConvertByte.h"

#include <cstdint>
#include <limits>

#include "Encodings.h"

namespace glyphmill {

std::int32_t ParseReplaceNumber(const std::string& text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos)
        throw EConvertError("'" + text + "' is not a valid integer value");
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            throw EConvertError("'" + text + "' is not a valid integer value");
        value = value * 10 + (c - '0');
        // Checked after each digit, so value * 10 + 9 always fits in 64 bits.
        if (value > std::numeric_limits<std::int32_t>::max())
            throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return static_cast<std::int32_t>(value);
}

std::uint8_t ConvertByte(std::uint8_t byte, const TConvertOptions& options) {
    return ConvertByte(byte, options, kWindowsYo);
}

std::uint8_t ConvertByte(std::uint8_t byte, const TConvertOptions& options, const TYoBytes& yo) {
    if (options.FargusToDos && byte == 0xF0)
        byte = 0x95;
    if (options.FoldYo) {
        // A missing letter is 0x100, which no byte equals; a missing target is tested for, as the
        // cast would make it 0.
        if (byte == yo.yo && yo.ye != kNoYoByte)
            byte = static_cast<std::uint8_t>(yo.ye);
        if (byte == yo.capitalYo && yo.capitalYe != kNoYoByte)
            byte = static_cast<std::uint8_t>(yo.capitalYe);
    }
    if (options.DosToFargus && byte == 0x95)
        byte = 0xF0;
    if (options.RusToDos && byte >= 0xB0 && byte <= 0xBF)
        byte += 0x30;
    // With RusToDos also set nothing shifts twice: 0xB0 is already 0xE0 here, outside the range.
    if (options.RusToFargus) {
        if (byte >= 0xB0 && byte <= 0xBF)
            byte += 0x30;
        if (byte == 0x58)
            byte = 0xF0;
    }
    // A number above 255 matches no byte, while the target keeps its low eight bits: 300 writes
    // 44. The target is parsed only for the matching byte.
    if (options.ReplaceEnabled && ParseReplaceNumber(options.ReplaceFromText) == byte)
        byte = static_cast<std::uint8_t>(ParseReplaceNumber(options.ReplaceToText) & 0xFF);
    if (const TCodePageChoice* choice = ChoiceOf(options.CodePage); choice && choice->table)
        byte = (*choice->table)[byte];
    return byte;
}

}  // namespace glyphmill

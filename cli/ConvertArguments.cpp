#include "ConvertArguments.h"

#include "ConvertByte.h"
#include "UsageError.h"

namespace glyphmill::cli {

namespace {

int ByteValue(const std::string& field, const std::string& whole) {
    std::int32_t value = 0;
    try {
        value = ParseReplaceNumber(field);
    } catch (const EConvertError&) {
        throw EUsage("--replace: '" + whole + "' is not FROM:TO with two numbers from 0 to 255");
    }
    if (value > 255)
        throw EUsage("--replace: " + std::to_string(value) + " is not a byte value (0 to 255)");
    return value;
}

}  // namespace

std::string CodePageNames(std::string_view between) {
    std::string shortNames, keys;
    for (const TEncoding& e : kEncodings) {
        if (ShortName(e).empty())
            continue;
        shortNames += (shortNames.empty() ? "" : ", ") + std::string(ShortName(e));
        keys += (keys.empty() ? "" : ", ") + std::string(e.key);
    }
    return shortNames + std::string(between) + keys;
}

TEncodingId ParseCodePage(const std::string& name) {
    if (const auto encoding = EncodingOfArgument(name))
        return *encoding;
    throw EUsage("unknown code page '" + name + "' (" + CodePageNames(", or ") + ")");
}

TCodePageMode CodePageMode(const std::optional<std::string>& from, const std::optional<std::string>& to) {
    if (!from && !to)
        return cpNone;
    if (!from || !to)
        throw EUsage(from ? "--from needs --to" : "--to needs --from");
    const TEncodingId source = ParseCodePage(*from);
    const TEncodingId target = ParseCodePage(*to);
    if (source == target)
        throw EUsage("--from and --to name the same code page");
    // The conversions of the window's items, by their letters-only tables.
    const auto mode = CodePageModeOf(source, target);
    if (!mode)
        throw EUsage("no conversion from " + *from + " to " + *to);
    return *mode;
}

void ParseReplacement(const std::string& text, TConvertOptions& options) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos)
        throw EUsage("--replace: '" + text + "' is not FROM:TO with two numbers from 0 to 255");
    const std::string from = text.substr(0, colon);
    const std::string to = text.substr(colon + 1);
    ByteValue(from, text);
    ByteValue(to, text);
    options.ReplaceEnabled = true;
    // The engine takes the texts as the window's fields hold them.
    options.ReplaceFromText = from;
    options.ReplaceToText = to;
}

}  // namespace glyphmill::cli

#include "ConvertArguments.h"

#include <algorithm>
#include <cctype>
#include <vector>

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

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// "dos, win and koi": the encodings of the window's code page items.
std::string WindowPairNames() {
    std::vector<std::string> names;
    for (const TCodePageChoice& choice : kCodePageChoices)
        for (const auto& id : {choice.from, choice.to})
            if (id && std::find(names.begin(), names.end(), ShortName(EncodingOf(*id))) == names.end())
                names.emplace_back(ShortName(EncodingOf(*id)));
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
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
    throw EUsage("unknown encoding '" + name + "' (" + CodePageNames(", or ") + ")");
}

void SetConversion(const std::optional<std::string>& from, const std::optional<std::string>& to, bool lettersOnly,
                   TConvertOptions& options) {
    if (lettersOnly && (!from || !to || SameIgnoringCase(*from, "auto")))
        throw EUsage("--letters-only needs --from and --to naming two of " + WindowPairNames());
    if (!from && !to) {
        // The RUS layout read as one thing whichever way it is converted: its X is Х beside its
        // letters only, as --from rus --to fargus reads it. Among the window's other rules it
        // stays the window's byte rule, in their order.
        if (options.RusToFargus && !options.FargusToDos && !options.FoldYo && !options.DosToFargus &&
            !options.RusToDos && !options.ReplaceEnabled) {
            options.RusToFargus = false;
            options.From = TEncodingId::Rus;
            options.To = TEncodingId::Fargus;
        }
        return;
    }
    if (!from || !to)
        throw EUsage(from ? "--from needs --to" : "--to needs --from");
    if (SameIgnoringCase(*to, "auto"))
        throw EUsage("--to auto: only --from can be detected; --to names the encoding to write");
    if (SameIgnoringCase(*from, "auto")) {
        // Each file's source comes from its detection: the options name the target only.
        options.To = ParseCodePage(*to);
        return;
    }
    const TEncodingId source = ParseCodePage(*from);
    const TEncodingId target = ParseCodePage(*to);
    if (source == target)
        throw EUsage("--from and --to name the same encoding (" + std::string(EncodingOf(source).name) + ")");
    // Every pair by the published mappings of every character; the window's items by their
    // letters-only tables only when asked, for scripts that want the window's result.
    if (lettersOnly) {
        const auto mode = CodePageModeOf(source, target);
        if (!mode)
            throw EUsage("--letters-only: the window's tables convert between " + WindowPairNames() + " only");
        options.CodePage = *mode;
        return;
    }
    options.From = source;
    options.To = target;
    const bool unicode = EncodingOf(source).kind == TEncodingKind::Unicode &&
                         EncodingOf(target).kind == TEncodingKind::Unicode;
    if (unicode && (options.FargusToDos || options.FoldYo || options.DosToFargus || options.RusToDos ||
                    options.RusToFargus || options.ReplaceEnabled))
        throw EUsage("the byte options act on 8-bit text, and " + std::string(EncodingOf(source).name) + " to " +
                     std::string(EncodingOf(target).name) + " has none");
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

std::string AutoSkipReason(const std::string& skip, bool unsure) {
    return unsure ? skip + "; give --from" : skip;
}

}  // namespace glyphmill::cli

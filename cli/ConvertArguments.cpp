#include "ConvertArguments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "ConvertByte.h"
#include "UsageError.h"

namespace glyphmill::cli {

namespace {

constexpr std::array<std::pair<const char*, TCodePage>, 6> kCodePageNames = {{
    {"dos", TCodePage::Dos}, {"cp866", TCodePage::Dos},
    {"win", TCodePage::Win}, {"cp1251", TCodePage::Win},
    {"koi", TCodePage::Koi}, {"koi8-r", TCodePage::Koi},
}};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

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

TCodePage ParseCodePage(const std::string& name) {
    const std::string lower = Lower(name);
    for (const auto& [known, page] : kCodePageNames)
        if (lower == known)
            return page;
    throw EUsage("unknown code page '" + name + "' (dos, win, koi, or cp866, cp1251, koi8-r)");
}

TLayout LayoutOf(TCodePage page) {
    switch (page) {
    case TCodePage::Dos: return TLayout::Dos866;
    case TCodePage::Win: return TLayout::Win1251;
    case TCodePage::Koi: return TLayout::Koi8r;
    }
    return TLayout::Dos866;
}

TCodePageMode CodePageMode(const std::optional<std::string>& from, const std::optional<std::string>& to) {
    if (!from && !to)
        return cpNone;
    if (!from || !to)
        throw EUsage(from ? "--from needs --to" : "--to needs --from");
    const TCodePage source = ParseCodePage(*from);
    const TCodePage target = ParseCodePage(*to);
    // Indexed [from][to], as the radio group numbers its items.
    constexpr TCodePageMode kModes[3][3] = {
        {cpNone, cpDosToWin, cpDosToKoi},
        {cpWinToDos, cpNone, cpWinToKoi},
        {cpKoiToDos, cpKoiToWin, cpNone},
    };
    const TCodePageMode mode = kModes[static_cast<int>(source)][static_cast<int>(target)];
    if (mode == cpNone)
        throw EUsage("--from and --to name the same code page");
    return mode;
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

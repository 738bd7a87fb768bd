/*
 * Builds the texts that name a run to the user: one function gathers a phrase for each option set
 * and joins them with commas, the other formats a start time. Neither keeps any state.
 */
#include "RunWords.h"

#include <ctime>
#include <vector>

#include "Encodings.h"

namespace glyphmill {

namespace {

// Cuts leading spaces only: "  12 " becomes "12 ". Empty or all-space text becomes "0".
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string("0") : text.substr(first);
}

}  // namespace

std::string OptionsInWords(const TConvertOptions& o) {
    std::vector<std::string> parts;
    if (o.FargusToDos)
        parts.emplace_back("Fargus -> DOS");
    if (o.RusToDos)
        parts.emplace_back("RUS; 7Wolf; LevCorp -> DOS");
    if (o.FoldYo)
        parts.emplace_back("ёЁ = еЕ");
    if (o.DosToFargus)
        parts.emplace_back("DOS -> Fargus");
    if (o.RusToFargus)
        parts.emplace_back("RUS; 7Wolf; LevCorp -> Fargus");
    if (o.ReplaceEnabled)
        parts.push_back("Replace " + Trimmed(o.ReplaceFromText) + " = " + Trimmed(o.ReplaceToText));
    // A code page choice with both ends known wins over From and To. Otherwise To alone is enough,
    // with "detected" standing for a missing source; without To no code page phrase is added.
    if (const TCodePageChoice* choice = ChoiceOf(o.CodePage); choice && choice->from && choice->to)
        parts.push_back(std::string(EncodingOf(*choice->from).runWord) + " -> " +
                        std::string(EncodingOf(*choice->to).runWord));
    else if (o.To)
        parts.push_back((o.From ? std::string(EncodingOf(*o.From).runWord) : std::string("detected")) + " -> " +
                        std::string(EncodingOf(*o.To).runWord));
    if (parts.empty())
        return "no conversion";
    std::string words = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        words += ", " + parts[i];
    return words;
}

std::string RunDate(std::int64_t secondsSinceEpoch) {
    const auto seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The text takes 16 characters and its terminator for a four-digit year, well within the
    // buffer.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

}  // namespace glyphmill

// Russian text for the detection benchmark, built afresh from the installed manpages-ru package:
// the pages are unpacked, their roff markup stripped, and the text cut into pieces and encoded in
// each of the five layouts. Even-numbered pages (in name order) are for building the letter model,
// odd-numbered ones for measuring, so that the model is never measured on its own text. Ukrainian
// text (the model counts none) comes from the Ukrainian pages installed with other packages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glyphmill::bench {

inline constexpr char kManPagesFolder[] = "/usr/share/man/ru";
inline constexpr char kUkrainianPagesFolder[] = "/usr/share/man/uk";

enum class THalf { Model, Measure };

// The plain text of each page of the half, reduced to ASCII and Russian letters: the quotation
// marks and dashes that the three code pages do not share become ASCII, anything else is dropped.
std::vector<std::u32string> ManPageTexts(THalf half);

// The plain text of every Ukrainian page, reduced as ManPageTexts does but keeping і ї є ґ; none
// when no package installed Ukrainian pages.
std::vector<std::u32string> UkrainianTexts();

// The plain text of every page in the folder (/usr/share/man/de), as it is.
std::vector<std::u32string> PageTexts(const char* folder);

// Roff source (UTF-8) to plain text (UTF-8); exposed for its own check.
std::string StripRoff(const std::string& roff);

std::u32string FromUtf8(const std::string& text);
std::string ToUtf8(const std::u32string& text);

}  // namespace glyphmill::bench

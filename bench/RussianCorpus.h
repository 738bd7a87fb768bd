// Russian text for the detection benchmark, built afresh from the installed manpages-ru package:
// the pages are unpacked, their roff markup stripped, and the text cut into pieces and encoded in
// each of the five layouts. Even-numbered pages (in name order) are for building the letter model,
// odd-numbered ones for measuring, so that the model is never measured on its own text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glyphmill::bench {

inline constexpr char kManPagesFolder[] = "/usr/share/man/ru";

enum class THalf { Model, Measure };

// The plain text of each page of the half, reduced to ASCII and Russian letters: the quotation
// marks and dashes that the three code pages do not share become ASCII, anything else is dropped.
std::vector<std::u32string> ManPageTexts(THalf half);

// Roff source (UTF-8) to plain text (UTF-8); exposed for its own check.
std::string StripRoff(const std::string& roff);

std::u32string FromUtf8(const std::string& text);
std::string ToUtf8(const std::u32string& text);

}  // namespace glyphmill::bench

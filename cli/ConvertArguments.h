// The conversion options as the command line spells them: code page names and "FROM:TO".
#pragma once

#include <optional>
#include <string>

#include "ConvertOptions.h"
#include "Layouts.h"

namespace glyphmill::cli {

enum class TCodePage { Dos, Win, Koi };

// "dos", "win", "koi", "cp866", "cp1251", "koi8-r", in any case. Throws EUsage for another name.
TCodePage ParseCodePage(const std::string& name);

// The layout the detection calls the code page.
TLayout LayoutOf(TCodePage page);

// The code page mode for --from and --to: cpNone when both are absent. Throws EUsage when only
// one is given or both name the same code page.
TCodePageMode CodePageMode(const std::optional<std::string>& from, const std::optional<std::string>& to);

// Sets the replacement of "FROM:TO": two decimal numbers from 0 to 255, each read by the rule of
// the window's replacement fields (leading spaces, then digits). Throws EUsage otherwise.
void ParseReplacement(const std::string& text, TConvertOptions& options);

}  // namespace glyphmill::cli

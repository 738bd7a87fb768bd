// The conversion options as the command line spells them: code page names and "FROM:TO".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ConvertOptions.h"
#include "Encodings.h"

namespace glyphmill::cli {

// A code page the command converts, by its short alias or its key in the registry (Encodings.h),
// in any case. Throws EUsage for another name.
TEncodingId ParseCodePage(const std::string& name);

// The names ParseCodePage takes: the short aliases, `between`, then the keys ("dos, win, koi, or
// cp866, cp1251, koi8-r").
std::string CodePageNames(std::string_view between);

// Sets the conversion of --from and --to: none when both are absent; every pair by the published
// mappings (From and To), or, with `lettersOnly` (--letters-only), a pair of the window's items by
// its letters-only table (CodePage), as the window converts it. Call after the byte options are
// set. Throws EUsage when only one is given, both name the same encoding, byte options are given
// for a conversion without 8-bit text, or --letters-only names no pair of the window's items.
void SetConversion(const std::optional<std::string>& from, const std::optional<std::string>& to, bool lettersOnly,
                   TConvertOptions& options);

// Sets the replacement of "FROM:TO": two decimal numbers from 0 to 255, each read by the rule of
// the window's replacement fields (leading spaces, then digits). Throws EUsage otherwise.
void ParseReplacement(const std::string& text, TConvertOptions& options);

// Why `--from auto` leaves a file as it is, in the command's words: a detection not sure enough
// asks for a --from that names the file's encoding.
std::string AutoSkipReason(const std::string& skip, bool unsure);

}  // namespace glyphmill::cli

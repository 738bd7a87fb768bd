// What the window's byte conversions do to characters that are not theirs to move: the
// letters-only tables leave a sign's byte as it is, where the target reads another character (a
// Windows-1251 em dash becomes the DOS 866 Ч), and the fold of ё and Ё rewrites bytes 0xA8 and 0xB8
// whatever they are in the text's own code page (DOS 866's и becomes ┼). The preview and the
// command's dry run warn of them file by file.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ConvertOptions.h"
#include "Layouts.h"

namespace glyphmill {

// How many times each byte value occurs in a file.
using TByteCounts = std::array<std::uint64_t, 256>;

// Whether the options hold a conversion SignChanges looks at: a window's code page item or the
// fold of ё and Ё.
bool ChangesSigns(const TConvertOptions& options);

// "12 × '—' becomes 'Ч'", most frequent first: each character of the text, read in the source of
// the options' code page item (or, without one, in the text's detected layout `layout`), whose
// byte the table leaves as it is where the target reads another character, or whose byte the fold
// rewrites though it is no ё or Ё there. What the table moves it moves by design (the letters, №,
// the typographic quotes); the letters it leaves are the preview's "would lose letters".
std::vector<std::string> SignChanges(const TByteCounts& counts, const TConvertOptions& options,
                                     std::optional<TLayout> layout);

// The counts of the bytes of the file `name` of the folder `dirFd`. Throws std::system_error.
TByteCounts CountBytes(int dirFd, const std::string& name);

}  // namespace glyphmill

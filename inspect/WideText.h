// Tells text in UTF-16 or UTF-32 from the 8-bit kinds: by its byte order mark, or, for UTF-16
// without one, by its zero (and 0x04) high bytes where the text is mostly Latin or Cyrillic.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "Encodings.h"

namespace glyphmill {

// The registry's UTF-16 or UTF-32 form (with or without the mark) that the bytes read as text in,
// or none. A character cut by the end of the bytes (a sample's end) is accepted.
std::optional<TEncodingId> DetectWideText(std::span<const std::uint8_t> bytes);

}  // namespace glyphmill

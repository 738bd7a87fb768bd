// The byte order marks of the Unicode forms (see UnicodeForms.h).
#include "UnicodeForms.h"

namespace glyphmill {

namespace {

// Keeps the marks as constant arrays and hands out spans over them, which stay valid as long as
// the program runs.
constexpr std::uint8_t kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
constexpr std::uint8_t kUtf16LeMark[] = {0xFF, 0xFE};
constexpr std::uint8_t kUtf16BeMark[] = {0xFE, 0xFF};
// Begins with the whole UTF-16 mark of the same byte order, so its first two bytes alone do not
// tell the forms apart.
constexpr std::uint8_t kUtf32LeMark[] = {0xFF, 0xFE, 0x00, 0x00};
constexpr std::uint8_t kUtf32BeMark[] = {0x00, 0x00, 0xFE, 0xFF};

}  // namespace

std::span<const std::uint8_t> ByteOrderMarkOf(TWideForm form) {
    if (form.unitSize == 2)
        return form.bigEndian ? std::span<const std::uint8_t>(kUtf16BeMark) : std::span<const std::uint8_t>(kUtf16LeMark);
    return form.bigEndian ? std::span<const std::uint8_t>(kUtf32BeMark) : std::span<const std::uint8_t>(kUtf32LeMark);
}

std::span<const std::uint8_t> Utf8ByteOrderMark() { return kUtf8Mark; }

}  // namespace glyphmill

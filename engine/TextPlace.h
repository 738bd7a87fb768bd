// Turns a byte offset of an input into its line and column, found by reading the input again
// from its start, and words a conversion failure at that place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include "UnicodeForms.h"

namespace glyphmill {

// How the input's bytes make characters: single bytes, UTF-8, or the code units of UTF-16 or
// UTF-32 (wide set), where a line ends at the unit CR or LF.
struct TTextUnits {
    bool utf8 = false;
    std::optional<TWideForm> wide;
};

struct TTextPlace {
    std::uint64_t line = 1;    // from 1; CR LF, LF and a lone CR each end a line
    std::uint64_t column = 1;  // from 1, in characters (for Unicode, a byte order mark not counted)

    bool operator==(const TTextPlace&) const = default;
};

// Fed the input block by block from its start, finds the places of the given offsets.
class TPlaceFinder {
public:
    // `offsets` ascending; `utf8` counts columns in UTF-8 characters, else in bytes. `follow`
    // keeps counting when every offset given so far is found, for offsets added later.
    TPlaceFinder(std::vector<std::uint64_t> offsets, bool utf8, bool follow = false)
        : TPlaceFinder(std::move(offsets), TTextUnits{utf8, std::nullopt}, follow) {}
    TPlaceFinder(std::vector<std::uint64_t> offsets, TTextUnits units, bool follow = false);

    // One more offset to find, not before the bytes fed so far nor the offsets given before: so
    // that places found while the input streams past can be found in the same pass.
    void Add(std::uint64_t offset) { offsets_.push_back(offset); }
    // The next block; an empty one marks the end, where an offset equal to the length is found.
    void Feed(const std::uint8_t* data, std::size_t size);
    // Passes over a block known to hold none of the offsets, as Feed would, a block at a time:
    // the line ends are counted word by word and the column is counted from the last of them.
    // For input that streams past, whose places are worked out only when one is needed.
    void Skip(const std::uint8_t* data, std::size_t size);
    // The bytes fed or skipped so far.
    std::uint64_t Offset() const { return at_; }
    // Every offset found: the caller may stop reading.
    bool Done() const { return places_.size() == offsets_.size(); }
    // The places of the offsets found so far, in the order of the offsets.
    const std::vector<TTextPlace>& Places() const { return places_; }

private:
    // Counts the character or line end that the code unit `unit`, just completed, makes.
    void CountWideUnit(char32_t unit);

    std::vector<std::uint64_t> offsets_;
    std::vector<TTextPlace> places_;
    bool utf8_;
    std::optional<TWideForm> wide_;
    std::uint8_t unit_[4] = {};
    std::size_t unitBytes_ = 0;  // of the code unit being read
    bool follow_;
    std::uint64_t at_ = 0;
    TTextPlace place_;
    bool afterCr_ = false;
    bool bomSeen_ = false;  // the bytes so far begin a byte order mark
};

// The character in UTF-8.
std::string Utf8Of(char32_t c);

// The place of one offset in a whole input held in memory.
TTextPlace PlaceOf(std::string_view input, std::uint64_t offset, bool utf8);

// "line 12, column 5: '€' (U+20AC) has no place in KOI8-R"; a control character is named by
// its number only.
std::string DescribeUnmappable(const TTextPlace& place, char32_t character, std::string_view target);
// "line 12, column 5 (byte offset 1234): the bytes there are not UTF-8" (or the form named)
std::string DescribeInvalidUtf8(const TTextPlace& place, std::uint64_t offset, std::string_view form = "UTF-8");
// "line 12, column 5: byte 0x98 has no character in Windows-1251"
std::string DescribeNoCharacter(const TTextPlace& place, std::uint8_t byte, std::string_view source);

}  // namespace glyphmill

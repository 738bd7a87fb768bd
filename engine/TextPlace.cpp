// Offsets to lines and columns, and the sentences that name a place that does not convert.
#include "TextPlace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace glyphmill {

TPlaceFinder::TPlaceFinder(std::vector<std::uint64_t> offsets, TTextUnits units, bool follow)
    : offsets_(std::move(offsets)), utf8_(units.utf8), wide_(units.wide), follow_(follow) {}

void TPlaceFinder::CountWideUnit(char32_t unit) {
    if (unit == '\n' || unit == '\r') {
        if (unit == '\r' || !afterCr_)
            ++place_.line;
        place_.column = 1;
    } else if (!IsLowSurrogate(unit) && !(unit == 0xFEFF && at_ + 1 == wide_->unitSize)) {
        // The second half of a surrogate pair belongs to the character before it; a byte order
        // mark at the start takes no column.
        ++place_.column;
    }
    afterCr_ = unit == '\r';
}

void TPlaceFinder::Feed(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size && (follow_ || !Done()); ++i, ++at_) {
        while (!Done() && offsets_[places_.size()] == at_)
            places_.push_back(place_);
        const std::uint8_t b = data[i];
        if (wide_) {
            unit_[unitBytes_++] = b;
            if (unitBytes_ == wide_->unitSize) {
                unitBytes_ = 0;
                CountWideUnit(UnitAt(*wide_, unit_));
            }
            continue;
        }
        if (b == '\n' || b == '\r') {
            // The LF of a CR LF ends no second line.
            if (b == '\r' || !afterCr_)
                ++place_.line;
            place_.column = 1;
        } else if (!(utf8_ && (b & 0xC0) == 0x80)) {
            // A UTF-8 continuation byte belongs to the character before it.
            ++place_.column;
        }
        afterCr_ = b == '\r';
        // A byte order mark at the start takes no column.
        if (utf8_ && at_ < 3) {
            bomSeen_ = (at_ == 0 || bomSeen_) && b == static_cast<std::uint8_t>("\xEF\xBB\xBF"[at_]);
            if (at_ == 2 && bomSeen_)
                --place_.column;
        }
    }
    // Offsets at the very end (or beyond what was read so far) are found by the next Feed.
    while (!Done() && offsets_[places_.size()] == at_ && size == 0)
        places_.push_back(place_);
}

namespace {

// How many bytes of data[0..size) equal `value`, eight at a time: a zero byte of the word XOR the
// value's eight copies is found exactly by setting the top bit of every byte that is not zero.
std::uint64_t CountOf(const std::uint8_t* data, std::size_t size, std::uint8_t value) {
    constexpr std::uint64_t kLow = 0x0101010101010101ULL, kHigh7 = 0x7F7F7F7F7F7F7F7FULL;
    constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFULL;
    const std::uint64_t copies = kLow * value;
    std::uint64_t count = 0;
    std::size_t i = 0;
    while (i + 8 <= size) {
        std::uint64_t lanes = 0;
        for (int words = 0; words < 255 && i + 8 <= size; ++words, i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            const std::uint64_t x = word ^ copies;
            const std::uint64_t nonZero = (((x & kHigh7) + kHigh7) | x) >> 7 & kLow;
            lanes += nonZero ^ kLow;
        }
        const std::uint64_t pairs = (lanes & kEvenBytes) + ((lanes >> 8) & kEvenBytes);
        count += (pairs * 0x0001000100010001ULL) >> 48;
    }
    for (; i < size; ++i)
        count += data[i] == value;
    return count;
}

// The bytes of data[0..size) that start a character: every byte, or in UTF-8 those that are no
// continuation byte.
std::uint64_t Characters(const std::uint8_t* data, std::size_t size, bool utf8) {
    if (!utf8)
        return size;
    std::uint64_t continuation = 0;
    for (std::size_t i = 0; i < size; ++i)
        continuation += (data[i] & 0xC0) == 0x80;
    return size - continuation;
}

}  // namespace

void TPlaceFinder::Skip(const std::uint8_t* data, std::size_t size) {
    // UTF-16 and UTF-32 are counted a code unit at a time (a line end is a unit, not a byte).
    if (wide_) {
        const bool follow = follow_;
        follow_ = true;
        Feed(data, size);
        follow_ = follow;
        return;
    }
    // The start, where a byte order mark may stand, byte by byte.
    const std::size_t start = at_ < 3 ? std::min<std::size_t>(size, 3 - at_) : 0;
    if (start > 0) {
        const bool follow = follow_;
        follow_ = true;
        Feed(data, start);
        follow_ = follow;
        data += start, size -= start;
    }
    if (size == 0)
        return;
    const std::uint64_t lf = CountOf(data, size, '\n'), cr = CountOf(data, size, '\r');
    std::uint64_t crlf = afterCr_ && data[0] == '\n';
    if (cr > 0)
        for (const std::uint8_t* p = data; (p = static_cast<const std::uint8_t*>(
                                                  std::memchr(p, '\r', static_cast<std::size_t>(data + size - p)))) &&
                                           p + 1 < data + size;
             ++p)
            crlf += p[1] == '\n';
    place_.line += lf + cr - crlf;
    const auto* lastLf = static_cast<const std::uint8_t*>(::memrchr(data, '\n', size));
    const auto* lastCr = cr > 0 ? static_cast<const std::uint8_t*>(::memrchr(data, '\r', size)) : nullptr;
    const std::uint8_t* last = lastLf;
    if (lastCr && (!last || lastCr > last))
        last = lastCr;
    if (last) {
        place_.column = 1 + Characters(last + 1, static_cast<std::size_t>(data + size - last - 1), utf8_);
    } else {
        place_.column += Characters(data, size, utf8_);
    }
    afterCr_ = data[size - 1] == '\r';
    at_ += size;
}

TTextPlace PlaceOf(std::string_view input, std::uint64_t offset, bool utf8) {
    TPlaceFinder finder({offset}, utf8);
    finder.Feed(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    finder.Feed(nullptr, 0);
    return finder.Done() ? finder.Places().front() : TTextPlace{};
}

namespace {

std::string Where(const TTextPlace& place) {
    return "line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
}

}  // namespace

std::string Utf8Of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::string DescribeUnmappable(const TTextPlace& place, char32_t character, std::string_view target) {
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(character));
    const bool control = character < 0x20 || (character >= 0x7F && character < 0xA0);
    std::string text = Where(place) + ": ";
    if (!control)
        text += "'" + Utf8Of(character) + "' (" + number + ")";
    else
        text += number;
    return text + " has no place in " + std::string(target);
}

std::string DescribeInvalidUtf8(const TTextPlace& place, std::uint64_t offset, std::string_view form) {
    return Where(place) + " (byte offset " + std::to_string(offset) + "): the bytes there are not " +
           std::string(form);
}

std::string DescribeNoCharacter(const TTextPlace& place, std::uint8_t byte, std::string_view source) {
    char number[8];
    std::snprintf(number, sizeof number, "0x%02X", static_cast<unsigned>(byte));
    return Where(place) + ": byte " + number + " has no character in " + std::string(source);
}

}  // namespace glyphmill

/*
 * Turns the start of a file into UTF-8 lines that a text view can show. TReading::Of reduces a
 * detection to one way of reading, FirstLines splits the bytes, and DecodeLine decodes each line.
 * UTF-16 and UTF-32 cannot be split byte by byte, so FirstLines converts them to UTF-8 and calls
 * itself on the result. The code page tables are built on first use and then shared.
 */
#include "DisplayText.h"

#include <algorithm>
#include <array>

namespace glyphmill {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Writes one to three bytes, so `c` must lie below 0x10000.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Control bytes as the pictures U+2400–U+241F and U+2421, which a monospace view can show.
bool AppendControl(std::string& out, std::uint8_t b) {
    // TAB is below 0x20 too, so it must be tested before the range. True tells the caller that the
    // byte is dealt with.
    if (b == '\t') {
        out += '\t';
        return true;
    }
    if (b < 0x20) {
        // ESC, 0x1B, becomes U+241B: E2 90 9B.
        AppendUtf8(out, 0x2400 + b);
        return true;
    }
    if (b == 0x7F) {
        AppendUtf8(out, 0x2421);
        return true;
    }
    return false;
}

using TCodePage = std::array<std::string, 256>;

// Each byte of a code page in UTF-8, from the registry's mapping; a byte that the code page leaves
// undefined becomes U+FFFD.
TCodePage BuildCodePage(const TEncoding& page) {
    TCodePage bytes;
    for (int b = 0; b < 256; ++b) {
        auto& out = bytes[static_cast<std::size_t>(b)];
        if (const auto c = CharacterOf(page, static_cast<std::uint8_t>(b)))
            AppendUtf8(out, *c);
        else
            out = kReplacement;
    }
    return bytes;
}

const TCodePage& CodePageBytes(TLayout layout) {
    static const std::array<TCodePage, kLayoutCount> pages = [] {
        std::array<TCodePage, kLayoutCount> all;
        for (std::size_t l = 0; l < kLayoutCount; ++l)
            all[l] = BuildCodePage(EncodingOf(CodePageOf(kLayouts[l])));
        return all;
    }();
    return pages[LayoutIndex(layout)];
}

void DecodeUtf8(std::string& out, std::span<const std::uint8_t> line) {
    for (std::size_t i = 0; i < line.size();) {
        const std::uint8_t b = line[i];
        if (b < 0x80) {
            if (!AppendControl(out, b))
                out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Copies a well-formed sequence; anything else is one U+FFFD per byte.
        const std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        // The size is checked before the loop reads ahead, so a character cut by the caller's byte
        // limit turns into U+FFFD.
        bool ok = length > 0 && i + length <= line.size();
        for (std::size_t k = 1; ok && k < length; ++k)
            ok = (line[i + k] & 0xC0) == 0x80;
        if (ok) {
            out.append(reinterpret_cast<const char*>(line.data() + i), length);
            i += length;
        } else {
            out += kReplacement;
            // Moves one byte only, so what follows a broken lead byte is still read: E2 41 gives
            // U+FFFD, then A.
            ++i;
        }
    }
}

}  // namespace

TReading TReading::Of(const TDetection& detection) {
    TReading reading;
    reading.layout = detection.Layout();
    reading.utf8 = detection.content == TContent::Utf8 || detection.content == TContent::Ascii;
    // A WideUnicode detection must carry its wideForm, which is dereferenced unchecked.
    if (detection.content == TContent::WideUnicode)
        reading.wide = TWideForm{EncodingOf(*detection.wideForm).unitSize, EncodingOf(*detection.wideForm).bigEndian};
    return reading;
}

std::string DecodeLine(std::span<const std::uint8_t> line, const TReading& reading) {
    std::string out;
    // A layout takes precedence over `utf8`, and `wide` is not looked at here: FirstLines handles
    // it.
    if (reading.utf8 && !reading.layout) {
        DecodeUtf8(out, line);
        return out;
    }
    for (const std::uint8_t byte : line) {
        if (AppendControl(out, byte))
            continue;
        // Through the layout also below 0x80: RUS writes Х as the Latin X, and its X shows as Х,
        // as the game's font shows it.
        if (reading.layout)
            out += CodePageBytes(*reading.layout)[ToDos866(*reading.layout, byte)];
        else if (byte < 0x80)
            out += static_cast<char>(byte);
        else
            out += kReplacement;
    }
    return out;
}

std::vector<std::string> FirstLines(std::span<const std::uint8_t> bytes, const TReading& reading, std::size_t count,
                                    std::size_t maxBytes) {
    if (reading.wide) {
        // Read as UTF-8: the characters of the lines shown at most, a unit that does not decode
        // as U+FFFD.
        std::vector<std::uint8_t> utf8;
        const std::span<const std::uint8_t> mark = ByteOrderMarkOf(*reading.wide);
        std::size_t i = bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin()) ? mark.size() : 0;
        std::size_t lineEnds = 0;
        while (i < bytes.size() && lineEnds < count) {
            char32_t c = 0xFFFD;
            const int length = DecodeOneWide(*reading.wide, bytes.data() + i, bytes.size() - i, c);
            if (length <= 0)
                c = 0xFFFD;
            // Moves on even when nothing decodes, so the loop ends. A step past the end is
            // harmless, as the condition is tested before the next read.
            i += length > 0 ? static_cast<std::size_t>(length) : reading.wide->unitSize;
            std::uint8_t one[4];
            utf8.insert(utf8.end(), one, one + EncodeOneUtf8(c, one));
            lineEnds += c == '\n';
        }
        // `wide` stays unset, so the call below goes no deeper.
        TReading asUtf8;
        asUtf8.utf8 = true;
        return FirstLines(utf8, asUtf8, count, maxBytes);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Empty input gives no lines, and a final LF opens no further one: "a\n" is one line, "a\n\nb"
    // three.
    while (start < bytes.size() && lines.size() < count) {
        std::size_t end = start;
        while (end < bytes.size() && bytes[end] != '\n')
            ++end;
        std::size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        // The limit counts bytes before decoding, so the result can be longer: a control byte
        // grows to three.
        lines.push_back(DecodeLine(bytes.subspan(start, std::min(stop - start, maxBytes)), reading));
        start = end + 1;
    }
    return lines;
}

}  // namespace glyphmill

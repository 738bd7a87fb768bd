// Russian text in each of the five layouts for the detection and preview tests: the three code
// pages through the C library's iconv, the game layouts from DOS 866 by their byte rules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <iconv.h>

#include "Layouts.h"

namespace glyphmill::test {

// Converts the whole text in one iconv call and throws when the encoding pair is unknown or a
// character is malformed or has no place in the target.
inline std::vector<std::uint8_t> Iconv(const std::string& text, const char* to, const char* from = "UTF-8") {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv_open ") + to);
    // Four output bytes for each input byte, plus 16 to spare: a 10-byte text gets 56, and the
    // unused tail is cut off below.
    std::string out(text.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    char* o = out.data();
    std::size_t inLeft = text.size(), outLeft = out.size();
    const std::size_t done = ::iconv(cd, &in, &inLeft, &o, &outLeft);
    ::iconv_close(cd);
    // Checked only after iconv_close, so that the throw does not leak the descriptor.
    if (done == static_cast<std::size_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert to ") + to);
    out.resize(out.size() - outLeft);
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

// UTF-8 text written in the layout. Fargus has no Ё: it is written as Е.
inline std::vector<std::uint8_t> Encode(const std::string& utf8, TLayout layout) {
    switch (layout) {
    case TLayout::Win1251:
        return Iconv(utf8, "CP1251");
    case TLayout::Koi8r:
        return Iconv(utf8, "KOI8-R");
    case TLayout::Dos866:
        return Iconv(utf8, "CP866");
    case TLayout::Fargus: {
        std::string text = utf8;
        // Must come before the byte step below: DOS 866 writes Ё as 0xF0, the very byte that Х
        // takes here, and the two letters would become one.
        for (std::size_t at = text.find("Ё"); at != std::string::npos; at = text.find("Ё", at))
            text.replace(at, std::string("Ё").size(), "Е");
        auto bytes = Iconv(text, "CP866");
        std::replace(bytes.begin(), bytes.end(), std::uint8_t{0x95}, std::uint8_t{0xF0});
        return bytes;
    }
    case TLayout::Rus: {
        auto bytes = Iconv(utf8, "CP866");
        for (auto& b : bytes) {
            // DOS 866 keeps р–я at 0xE0–0xEF, apart from а–п at 0xA0–0xAF; moved down by 0x30 they
            // follow on, so р goes from 0xE0 to 0xB0 and я from 0xEF to 0xBF. Х, 0x95, becomes the
            // Latin letter.
            if (b >= 0xE0 && b <= 0xEF)
                b = static_cast<std::uint8_t>(b - 0x30);
            else if (b == 0x95)
                b = 'X';
        }
        return bytes;
    }
    case TLayout::Utf8Bom: {
        // UTF-8 to UTF-8 changes no valid text, but throws on malformed input.
        auto bytes = Iconv(utf8, "UTF-8");
        bytes.insert(bytes.begin(), {0xEF, 0xBB, 0xBF});
        return bytes;
    }
    default:
        return Iconv(utf8, std::string(EncodingOf(layout).iconvName).c_str());
    }
}

// The two capital Х make the Fargus bytes differ from the DOS 866 ones, which lowercase letters
// alone would not.
inline const std::string kRussianParagraph =
    "Хороший переводчик сначала читает весь текст, а потом берётся за работу. Он проверяет каждое "
    "слово, сверяет названия с оригиналом и следит за тем, чтобы шрифт игры показывал все буквы. "
    "Если строка не помещается в окно, её приходится сокращать, сохраняя смысл. Хранить старые "
    "файлы нужно отдельно: одна ошибка в кодировке испортит весь перевод.\n";

}  // namespace glyphmill::test

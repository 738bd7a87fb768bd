// The Cyrillic code pages the tests check (every 8-bit code page of the registry), with the name
// glibc iconv knows each by, and characters written as UTF-8.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "Encodings.h"

namespace glyphmill::testing {

struct TPage {
    std::string what;  // the key, letters and digits only: a test's name
    const TByteMapping* mapping;
    std::vector<std::string> iconvNames;  // tried in order
};

inline const std::vector<TPage> kPages = [] {
    std::vector<TPage> pages;
    for (const TEncoding& e : kEncodings) {
        if (e.kind != TEncodingKind::CodePage)
            continue;
        std::string what;
        for (const char c : e.key)
            if (std::isalnum(static_cast<unsigned char>(c)))
                what += c;
        pages.push_back({what, e.mapping, {std::string(e.iconvName)}});
    }
    return pages;
}();

inline std::string Utf8Of(char32_t c) {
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

}  // namespace glyphmill::testing

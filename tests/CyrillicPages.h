// The Cyrillic code pages the tests check, with the names glibc iconv knows them by, and
// characters written as UTF-8.
#pragma once

#include <string>
#include <vector>

#include "CyrillicMappings.h"

namespace glyphmill::testing {

struct TPage {
    const char* what;
    const TByteMapping* mapping;
    std::vector<std::string> iconvNames;  // tried in order
};

inline const TPage kPages[] = {
    {"Cp866", &kCp866Mapping, {"CP866", "IBM866"}},
    {"Windows1251", &kWindows1251Mapping, {"CP1251", "WINDOWS-1251"}},
    {"Koi8R", &kKoi8RMapping, {"KOI8-R"}},
    {"Iso8859_5", &kIso8859_5Mapping, {"ISO-8859-5"}},
    {"Koi8U", &kKoi8UMapping, {"KOI8-U"}},
    {"Cp1125", &kCp1125Mapping, {"CP1125", "RK1048"}},
    {"MacCyrillic", &kMacCyrillicMapping, {"MAC-CYRILLIC", "MACCYRILLIC", "CP10007"}},
    {"Cp855", &kCp855Mapping, {"CP855", "IBM855"}},
};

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

// glibc iconv as the reference the code page mappings and the UTF-8 conversions are checked
// against: one call converts a whole input and says where it stopped.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <iconv.h>

namespace glyphmill::testing {

struct TIconvResult {
    std::string output;                  // what was converted before any stop
    std::optional<std::size_t> stopped;  // offset of the input iconv could not convert, if any
    int error = 0;                       // EILSEQ, or EINVAL for a character cut by the end
};

// The first of the names that this iconv knows, or nothing.
inline std::optional<std::string> IconvName(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd);
            return name;
        }
    }
    return std::nullopt;
}

inline TIconvResult Iconv(const std::string& from, const std::string& to, const std::string& input) {
    const iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv cannot convert " + from + " to " + to);
    TIconvResult result;
    std::string out(4 * input.size() + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* at = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &at, &outLeft) == static_cast<std::size_t>(-1)) {
        result.error = errno;
        result.stopped = input.size() - inLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    result.output = out;
    return result;
}

}  // namespace glyphmill::testing

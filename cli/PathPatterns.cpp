#include "PathPatterns.h"

#include <algorithm>
#include <string_view>

#include <fnmatch.h>

namespace glyphmill::cli {

namespace {

std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start)  // "a//b" and a trailing "/" add no empty component
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

bool ComponentMatches(const std::string& pattern, const std::string& name) {
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
}

// Whether the whole path matches the whole pattern. Each pair of a pattern position and a path
// position is decided once, from the end backwards, so that a pattern of many "**" costs its
// length times the path's depth, not the number of ways the "**" could share the components.
bool Match(const std::vector<std::string>& pattern, const std::vector<std::string>& path) {
    const std::size_t width = path.size() + 1;
    // matches[p * width + n]: pattern components from p on match path components from n on.
    std::vector<char> matches((pattern.size() + 1) * width, 0);
    matches[pattern.size() * width + path.size()] = 1;
    for (std::size_t p = pattern.size(); p-- > 0;) {
        const bool anyDepth = pattern[p] == "**";
        for (std::size_t n = path.size() + 1; n-- > 0;) {
            const bool more = n < path.size();
            bool match = false;
            if (anyDepth)  // swallows no component, or one more and stays
                match = matches[(p + 1) * width + n] || (more && matches[p * width + n + 1]);
            else
                match = more && matches[(p + 1) * width + n + 1] && ComponentMatches(pattern[p], path[n]);
            matches[p * width + n] = match;
        }
    }
    return matches[0] != 0;
}

}  // namespace

bool PathMatches(const std::string& pattern, const std::string& relativePath) {
    std::vector<std::string> patternParts = Components(pattern);
    if (pattern.find('/') == std::string::npos)
        patternParts.insert(patternParts.begin(), "**");
    return Match(patternParts, Components(relativePath));
}

bool TPathFilter::TakesFile(const std::string& relativePath) const {
    const auto matches = [&](const std::string& pattern) { return PathMatches(pattern, relativePath); };
    return (include.empty() || std::any_of(include.begin(), include.end(), matches)) &&
           std::none_of(exclude.begin(), exclude.end(), matches);
}

bool TPathFilter::TakesFolder(const std::string& relativePath) const {
    return std::none_of(exclude.begin(), exclude.end(),
                        [&](const std::string& pattern) { return PathMatches(pattern, relativePath); });
}

}  // namespace glyphmill::cli

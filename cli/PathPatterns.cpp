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

// Components from `p` and `n` on; "**" tries every number of components it could swallow.
bool Match(const std::vector<std::string>& pattern, std::size_t p, const std::vector<std::string>& path,
           std::size_t n) {
    if (p == pattern.size())
        return n == path.size();
    if (pattern[p] == "**") {
        for (std::size_t skip = n; skip <= path.size(); ++skip)
            if (Match(pattern, p + 1, path, skip))
                return true;
        return false;
    }
    return n < path.size() && ComponentMatches(pattern[p], path[n]) && Match(pattern, p + 1, path, n + 1);
}

}  // namespace

bool PathMatches(const std::string& pattern, const std::string& relativePath) {
    std::vector<std::string> patternParts = Components(pattern);
    if (pattern.find('/') == std::string::npos)
        patternParts.insert(patternParts.begin(), "**");
    return Match(patternParts, 0, Components(relativePath), 0);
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

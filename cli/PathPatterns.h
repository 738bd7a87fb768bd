// Which files of a tree a run takes: --include and --exclude patterns matched against the path of
// a file relative to the folder given on the command line.
#pragma once

#include <string>
#include <vector>

namespace glyphmill::cli {

// fnmatch's rules for each path component ("*" and "?" never match "/", a leading "." is
// matched only by a "." in the pattern), and a component "**" that matches any number of
// components, none included. A pattern without "/" is matched against the last component alone,
// so "*.txt" takes the .txt files at every depth.
bool PathMatches(const std::string& pattern, const std::string& relativePath);

class TPathFilter {
public:
    std::vector<std::string> include;  // empty: every file
    std::vector<std::string> exclude;

    // A file is taken when it matches some include pattern (or there are none) and no exclude
    // pattern.
    bool TakesFile(const std::string& relativePath) const;
    // A folder that matches an exclude pattern is skipped with everything in it.
    bool TakesFolder(const std::string& relativePath) const;
};

}  // namespace glyphmill::cli

/*
 * Settles whether originals are kept by asking the environment variable first, then the
 * configuration file, then a default of on; a value that is no known switch word leaves the
 * decision to the next source.
 */
#include "KeepSetting.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace glyphmill {

namespace {

std::string Trimmed(const std::string& text) {
    // Stripping "\r" lets a file with CRLF line ends parse too.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<bool> ParseSwitch(std::string value) {
    value = Trimmed(value);
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    if (value == "0" || value == "no" || value == "off" || value == "false")
        return false;
    if (value == "1" || value == "yes" || value == "on" || value == "true")
        return true;
    return std::nullopt;
}

}  // namespace

std::string KeepSettingFile() {
    // A relative or empty path is passed over for HOME's.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::string(config) + "/glyphmill/glyphmill.conf";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.config/glyphmill/glyphmill.conf";
}

bool KeepingOriginalsEnabled() {
    if (const char* value = std::getenv("GLYPHMILL_KEEP_ORIGINALS"))
        if (const auto on = ParseSwitch(value))
            return *on;
    // A file that cannot be opened yields no lines, so the default stands.
    std::ifstream file(KeepSettingFile());
    std::string line;
    bool enabled = true;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos || Trimmed(line.substr(0, equals)) != "keep-originals")
            continue;
        // The last valid line wins: "no" followed by "maybe" stays off.
        if (const auto on = ParseSwitch(line.substr(equals + 1)))
            enabled = *on;
    }
    return enabled;
}

}  // namespace glyphmill

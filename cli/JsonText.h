// The one form of the command's --json output: compact, and valid UTF-8 whatever the file names
// hold (a byte that is not UTF-8 shows as U+FFFD).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace glyphmill::cli {

inline std::string Dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace glyphmill::cli

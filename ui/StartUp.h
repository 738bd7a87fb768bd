// What the program settles before its window exists: --help and --version print and end,
// any other argument is refused, and a display that cannot be opened ends it with one line.
#pragma once

#include <optional>

// The exit status when the program must end without opening a window; nothing to go on.
std::optional<int> StartUpCheck(int argc, char** argv);

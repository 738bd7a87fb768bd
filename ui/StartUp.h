// What the program settles before its window exists: --help and --version print and end, one
// folder may be named, anything else is refused, and a display that cannot be opened ends it
// with one line.
#pragma once

#include <optional>

#include <QString>

// The exit status when the program must end without opening a window; nothing to go on, with
// folder set to the folder named on the command line, if any (as given).
std::optional<int> StartUpCheck(int argc, char** argv, QString& folder);

// The messages of the Qt-free core (the run, the undo, the folder lock) in the window's language:
// known sentences are translated, file names, numbers and system error texts pass through as they are.
#pragma once

#include <string>

#include <QString>

// The core's message as the window shows it: with no translation installed, exactly the same text.
QString CoreText(const std::string& text);

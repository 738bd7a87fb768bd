// The messages of the Qt-free core (the run, the undo, the folder lock) in the window's language:
// known sentences are translated, file names, numbers and system error texts pass through as they are.
#pragma once

#include <string>

#include <QString>

// The core's message as the window shows it: with no translation installed, exactly the same text.
QString CoreText(const std::string& text);

// What the detection calls a file ("binary", "DOS 866 or Fargus", "already KOI8-R"), translated the same way.
QString DetectionText(const std::string& name);

// The preview's line summing a folder up ("7 files: 2 DOS 866, 1 binary — the run would garble 1").
QString PreviewSummaryText(const std::string& line);

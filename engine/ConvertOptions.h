// The options of one conversion, as the window's controls hold them.
#pragma once

#include <string>

namespace glyphmill {

// The item index of the code page radio group; kCodePageChoices (Encodings.h) says which two
// encodings each item converts between, and by which table.
enum TCodePageMode : int {
    cpNone = 0,
    cpDosToWin = 1,
    cpDosToKoi = 2,
    cpWinToDos = 3,
    cpWinToKoi = 4,
    cpKoiToWin = 5,
    cpKoiToDos = 6,
};

// In the order in which ConvertByte consults them. The replacement numbers stay text: they are
// parsed only when a byte needs them, so a bad text fails exactly the bytes that reach it.
struct TConvertOptions {
    bool FargusToDos = false;
    bool FoldYo = false;
    bool DosToFargus = false;
    bool RusToDos = false;
    bool RusToFargus = false;
    bool ReplaceEnabled = false;
    std::string ReplaceFromText;
    std::string ReplaceToText;
    TCodePageMode CodePage = cpNone;

    bool operator==(const TConvertOptions&) const = default;
};

}  // namespace glyphmill

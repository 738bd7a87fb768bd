// What the conversion of one file needs from the front end that drives it.
#pragma once

#include <string>

#include "ConvertOptions.h"

namespace glyphmill {

class TFileHost {
public:
    virtual ~TFileHost() = default;

    // Read afresh for every block: the user may change the options during a run.
    virtual TConvertOptions CurrentOptions() = 0;
    // Percent, 0 to 100.
    virtual void SetFileProgress(int percent) = 0;
    // Lets the user interface handle every pending event, then returns.
    virtual void ProcessEvents() = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // Asked after every pump: true ends the conversion after the current block, with the file
    // left untouched.
    virtual bool StopRequested() { return false; }
};

}  // namespace glyphmill

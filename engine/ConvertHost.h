// What the conversion and the folder run need from the window that drives them.
#pragma once

#include <string>

#include "ConvertOptions.h"

namespace glyphmill {

class TConvertHost {
public:
    virtual ~TConvertHost() = default;

    // Read afresh for every block: the user may change the options during a run.
    virtual TConvertOptions CurrentOptions() = 0;
    virtual std::string FolderText() = 0;
    // Percent, 0 to 100.
    virtual void SetFileProgress(int percent) = 0;
    virtual void SetTotalProgress(int percent) = 0;
    // Lets the user interface handle every pending event, then returns.
    virtual void ProcessEvents() = 0;
    virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace glyphmill

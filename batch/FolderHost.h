// What the window gives the folder run and the one-file conversion it drives: the folder text,
// the progress bars, the name of the file being converted, its message boxes, and the pump of
// its events. Qt-free, so that tests and the headless driver can stand in for the window.
#pragma once

#include <string>

#include "FileHost.h"

namespace glyphmill {

class TFolderHost : public TFileHost {
public:
    virtual std::string FolderText() = 0;
    // Percent, 0 to 100.
    virtual void SetTotalProgress(int percent) = 0;
    // The name of the file being converted; empty between files and after the run.
    virtual void SetCurrentFile(const std::string& /*name*/) {}
    virtual void ShowMessage(const std::string& text) = 0;
    // The final message of a run in which files failed; details holds one line per failed file,
    // "NAME: REASON". A front end without room for details shows the text alone.
    virtual void ShowMessageWithDetails(const std::string& text, const std::string& /*details*/) { ShowMessage(text); }
    // Lets the user interface handle every pending event, then returns; once before every block.
    virtual void ProcessEvents() = 0;
    // Asked after every pump: true ends the conversion after the current block, with the file
    // left untouched.
    virtual bool StopRequested() { return false; }

    bool StopBeforeBlock() final {
        ProcessEvents();
        return StopRequested();
    }
};

}  // namespace glyphmill

// What the folder run needs from the front end that drives it, beyond what each file needs.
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
    // The final message of a run in which files failed; details holds one line per failed file,
    // "NAME: REASON". A front end without room for details shows the text alone.
    virtual void ShowMessageWithDetails(const std::string& text, const std::string& /*details*/) { ShowMessage(text); }
};

}  // namespace glyphmill

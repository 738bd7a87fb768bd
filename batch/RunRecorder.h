// What a folder run tells a recorder that keeps its history: the run's start under the folder
// lock, each file before and after its conversion, and the end once the folder is on disk. The
// history layer implements it; the run only calls it.
#pragma once

#include <string>
#include <vector>

#include "ConvertFile.h"
#include "ConvertOptions.h"
#include "ReplaceObserver.h"

namespace glyphmill {

// A file of a folder run.
struct TRunFile {
    std::string name;   // in its folder
    // As the front end shows it, when that is not the folder's path joined with the name (a name
    // given on the command line); empty otherwise, as a folder of many files need not hold each
    // file's path.
    std::string shown;
};

class TRunRecorder {
public:
    virtual ~TRunRecorder() = default;

    // The folder is locked and listed; no file has been touched yet.
    // `files` are those the run may convert, in the order it takes them; they outlive the run.
    virtual void BeginRun(int dirFd, const TConvertOptions& options, const std::vector<TRunFile>& files) = 0;
    // The observer to hand to the conversion of this file, or nullptr.
    virtual TReplaceObserver* BeginFile(const std::string& name) = 0;
    virtual void EndFile(const std::string& name, const TFileOutcome& outcome) = 0;
    // Every file is done; the folder is synced next.
    virtual void FilesDone() = 0;
    // The folder is synced; the run's final message comes next. The lock is still held.
    virtual void EndRun(bool stopped) = 0;
    // A sentence for the run's final message about what could not be recorded; empty for none.
    virtual std::string KeepingNote() const { return {}; }
    // The same as notes for a report that lists them one by one: why originals were not kept, and
    // why the run cannot be undone. Empty for none.
    virtual std::vector<std::string> Notes() const { return {}; }
    // Whether the file's original is kept, once the file has ended. Any thread.
    virtual bool OriginalKept(const std::string& /*name*/) { return false; }
};

}  // namespace glyphmill

// One run per folder: an exclusive lock held on the folder for the length of a run or an undo.
#pragma once

#include <stdexcept>

namespace glyphmill {

// Another run holds the folder.
class EFolderBusy : public std::runtime_error {
public:
    EFolderBusy();
};

// flock on the folder's own descriptor: the kernel drops it when the holder's descriptor is
// closed or its process ends, so a crashed run never blocks the next one. Every run opens the
// folder afresh, so two runs in one process exclude each other as two processes do.
class TFolderLock {
public:
    // Throws EFolderBusy when the folder is held, std::system_error on any other failure.
    explicit TFolderLock(int dirFd);
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;
    ~TFolderLock();

private:
    int dirFd_;
};

}  // namespace glyphmill

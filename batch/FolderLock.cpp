/*
 * Holds an exclusive flock from construction to destruction on a descriptor it borrows, which must
 * therefore stay open that long.
 */
#include "FolderLock.h"

#include <cerrno>

#include <sys/file.h>

#include "Posix.h"

namespace glyphmill {

EFolderBusy::EFolderBusy() : std::runtime_error("Directory is busy: another conversion is running in it!") {}

TFolderLock::TFolderLock(int dirFd) : dirFd_(dirFd) {
    while (::flock(dirFd_, LOCK_EX | LOCK_NB) != 0) {
        // A signal cut the call short, which says nothing about the lock: ask again.
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            throw EFolderBusy();
        ThrowErrno("Cannot lock the folder");
    }
}

TFolderLock::~TFolderLock() { ::flock(dirFd_, LOCK_UN); }

}  // namespace glyphmill

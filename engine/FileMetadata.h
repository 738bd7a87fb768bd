// Gives a converted file the owner, group, permission bits, access ACL and extended attributes of
// the file it replaces, never wider access than the original had.
#pragma once

#include <string>

#include <sys/stat.h>

namespace glyphmill {

// Copies onto `targetFd` what `source` (open as `sourceFd`, described by `info`) carries. An ACL
// the target inherited from its folder's default ACL never survives. When the group cannot be
// kept (a user who is not root and not a member of the source's group), the group bits are
// narrowed so that the new group gains nothing over "other". A target whose owner or group is not
// the source's gets neither the set-user-ID nor the set-group-ID bit. `name` is used in error
// messages only. Throws std::system_error.
void CopyFileMetadata(int sourceFd, const struct stat& info, int targetFd, const std::string& name);
// The same for a caller that knows its effective user already (one system call less a file).
void CopyFileMetadata(int sourceFd, const struct stat& info, int targetFd, const std::string& name, uid_t user);

// The permission bits a file with mode `mode` may keep when its group had to change: the group
// may do no more than anyone else, and the set-group-ID bit would name the wrong group.
mode_t NarrowedForForeignGroup(mode_t mode);

}  // namespace glyphmill

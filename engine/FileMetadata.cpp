#include "FileMetadata.h"

#include <cerrno>

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "Posix.h"

namespace glyphmill {

namespace {

// The libraries report through a callback and go on with the next attribute, so errno at their
// return may belong to a later call: keep the errno of the first failure.
struct TFirstError {
    error_context context{&Record, nullptr, nullptr};
    int error = 0;

    static void Record(error_context* context, const char* /*format*/, ...) {
        auto* self = reinterpret_cast<TFirstError*>(context);
        if (self->error == 0)
            self->error = errno;
    }

    [[noreturn]] void Throw(const std::string& what) const {
        throw std::system_error(error != 0 ? error : errno, std::generic_category(), what);
    }
};

// Sets the target's group to the source's where the system lets this user do so: not a member
// of that group (EPERM), or a group this user namespace cannot name (EINVAL), leaves it as it is.
// target is the target as it is, and is kept so.
void KeepGroup(int targetFd, const struct stat& info, struct stat& target) {
    if (target.st_gid == info.st_gid)
        return;
    if (::fchown(targetFd, static_cast<uid_t>(-1), info.st_gid) == 0) {
        target.st_gid = info.st_gid;
        return;
    }
    if (errno != EPERM && errno != EINVAL)
        ThrowErrno("fchown");
}

// Whether neither file carries an extended attribute (an ACL is one): then there is nothing to
// copy and nothing inherited to remove, and the two libraries' calls (four system calls a file)
// can be left out. Where attributes are not supported, the libraries decide.
bool NoAttributes(int sourceFd, int targetFd) {
    return ::flistxattr(sourceFd, nullptr, 0) == 0 && ::flistxattr(targetFd, nullptr, 0) == 0;
}

// The original's permission bits as the target may carry them, given whom it belongs to now.
// Set-ID bits on a file that changed hands would run a program of one user as another: they go,
// as the kernel takes them away when a file is given to someone else.
mode_t ModeForOwner(const struct stat& original, const struct stat& target) {
    mode_t mode = original.st_mode & 07777;
    if (target.st_gid != original.st_gid)
        mode = NarrowedForForeignGroup(mode);
    if (target.st_uid != original.st_uid || target.st_gid != original.st_gid)
        mode &= ~(S_ISUID | S_ISGID);
    return mode;
}

}  // namespace

mode_t NarrowedForForeignGroup(mode_t mode) {
    const mode_t group = ((mode & S_IRWXG) >> 3) & (mode & S_IRWXO);
    return (mode & ~(S_IRWXG | S_ISGID)) | (group << 3);
}

void CopyFileMetadata(int sourceFd, const struct stat& info, int targetFd, const std::string& name) {
    CopyFileMetadata(sourceFd, info, targetFd, name, ::geteuid());
}

void CopyFileMetadata(int sourceFd, const struct stat& info, int targetFd, const std::string& name, uid_t user) {
    // Owner first: a change of owner clears the set-user-ID and set-group-ID bits and file
    // capabilities, which the steps below then restore where the owner and group are kept.
    // What the target ended up with, not what was asked for: whoever it belongs to now is whom
    // its set-ID bits would run a program as. An owner or mode already right is not set again:
    // on a journaled file system each change is a transaction of the target's inode, whether or
    // not it changes anything.
    struct stat target {};
    if (::fstat(targetFd, &target) != 0)
        ThrowErrno("fstat");
    if (user == 0) {
        if (target.st_uid != info.st_uid || target.st_gid != info.st_gid) {
            if (::fchown(targetFd, info.st_uid, info.st_gid) != 0)
                ThrowErrno("fchown");
            if (::fstat(targetFd, &target) != 0)
                ThrowErrno("fstat");
        }
    } else {
        KeepGroup(targetFd, info, target);
    }
    const bool noAttributes = NoAttributes(sourceFd, targetFd);

    // The source's access ACL replaces whatever the target inherited from the folder's default
    // ACL; a source without extended entries gives a target without them. Without ACL support
    // this sets the permission bits alone.
    TFirstError aclError;
    if (!noAttributes && ::perm_copy_fd(name.c_str(), sourceFd, name.c_str(), targetFd, &aclError.context) != 0)
        aclError.Throw("copy the access control list");

    // user.*, security.* and trusted.* attributes as this user may read and set them; the ACLs,
    // which perm_copy_fd handled, and the attributes /etc/xattr.conf marks as not to be copied
    // are left out. Without extended attribute support there is nothing to copy.
    TFirstError attrError;
    if (!noAttributes && ::attr_copy_fd(name.c_str(), sourceFd, name.c_str(), targetFd, nullptr, &attrError.context) != 0)
        attrError.Throw("copy extended attributes");

    // Last, as the ACL does not carry the set-ID and sticky bits. With an ACL the group bits set
    // its mask, which the source's group bits equal.
    const mode_t mode = ModeForOwner(info, target);
    if ((!noAttributes || (target.st_mode & 07777) != mode) && ::fchmod(targetFd, mode) != 0)
        ThrowErrno("fchmod");
}

}  // namespace glyphmill

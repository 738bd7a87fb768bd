// The folder's own hidden history folder: .glyphmill/ holds the journal and runs/<run id>/, the
// originals one run replaced. Its folders are made mode 0700 and owned by the converted folder's
// owner, also when the program runs as root, so that the user can remove them. Whatever is found
// there was possibly written by someone else: it is used only when no other user could have.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "FreeSpace.h"
#include "Posix.h"

namespace glyphmill {

inline constexpr char kHistoryFolder[] = ".glyphmill";
inline constexpr char kRunsFolder[] = "runs";
inline constexpr char kJournalFile[] = "journal";

// A history that someone other than the folder's owner or the running user could have written:
// its journal and kept originals must not steer anything.
class EUntrustedHistory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A name the history may use: one path component, not empty, not "." or "..".
bool IsPlainName(std::string_view name);
// A run id as NewRunId makes them.
bool IsRunId(std::string_view id);

// Opens `name` right inside the folder dirFd, never through a symbolic link and never elsewhere
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel has it). Throws
// std::invalid_argument for a name that is not a plain name; returns an empty descriptor with
// errno set when the open fails.
TFd OpenBeneath(int dirFd, const std::string& name, int flags, mode_t mode = 0);

// Throws EUntrustedHistory unless the open file or folder fd (`what` in the message) belongs to the
// folder's owner or to the running user, is of the kind expected, and no one else may write it:
// no write bit for group or others and no ACL entry granting write.
void CheckTrusted(int fd, const struct stat& folder, const std::string& what, bool directory);

// The named folder in parentFd, checked with CheckTrusted against `folder` (the converted
// folder's own stat): opened, or created first when `create` (then owned as the folder is, mode
// 0700, without ACL); an empty descriptor when it does not exist and is not to be created. Never
// follows a symbolic link, and never changes a folder it did not create. Throws std::system_error
// or EUntrustedHistory.
TFd OpenPrivateFolder(int parentFd, const std::string& name, bool create, const struct stat& folder);

// Gives a file or folder this run just made to the converted folder's owner (when run as root),
// without any ACL it inherited, with the given mode. Throws std::system_error.
void MakePrivate(int fd, const struct stat& folder, mode_t mode, const std::string& what);

// Opens a run's store folder under runs/ (runsFd, trusted as above against `folder`) when it is
// the history's own, as CheckRunFolder says (EUntrustedHistory otherwise); an empty descriptor
// when it is gone.
TFd OpenRunFolder(int runsFd, const std::string& id, const struct stat& folder);

// Whether the open folder fd, found under runs/ as `name`, is the history's own, as every run
// folder this program makes is: a real folder on the mount of runs/, belonging to the user runs/
// belongs to, that no one else may write (no write bit for group or others, no ACL entry granting
// write). Anything else (a folder of root's or of another user that the owner of runs/ renamed
// there, a mount) is never emptied nor used. Throws EUntrustedHistory when it is not.
void CheckRunFolder(int runsFd, int fd, const std::string& name);

// Every entry of runs/ that a run would use or remove (a run id's folder, a retired one) checked,
// from its name, as CheckRunFolder checks an open one. Throws EUntrustedHistory for the first that
// is not the history's own.
void CheckRunFolders(int runsFd);

// A new run id: the UTC time to the microsecond, "20261215-140312-123456", so ids sort in the
// order the runs began.
std::string NewRunId();

// Creates the store folder of a new run under runs/, owned as `owner` says; sets `id` to its run
// id. Throws std::system_error.
TFd CreateRunFolder(int runsFd, std::string& id, const struct stat& owner);

// The names in a folder but "." and "..". Throws std::system_error.
std::vector<std::string> ListNames(int fd);

// The run ids that have a folder under runs/, oldest first.
std::vector<std::string> ListRunFolders(int runsFd);

// Removes the folder of a run (a run id's, or a retired one's) with the kept originals in it,
// once CheckRunFolder finds it the history's own. An entry that cannot be removed (a folder, which
// no run keeps) does not stop the others; it is left, with the run folder, and the sentence
// returned says so ("runs/NAME: ..."), empty when everything went. Throws EUntrustedHistory for a
// folder that is not the history's own, std::system_error when it cannot be opened or listed.
std::string RemoveRunFolder(int runsFd, const std::string& name);

// Retiring a run renames its folder out of the list at once; RemoveRetiredRuns then removes every
// retired folder, also those a killed process left. A folder that is not the history's own is
// neither renamed (EUntrustedHistory) nor emptied. RetireRunFolder throws std::system_error;
// RemoveRetiredRuns goes past any folder it cannot remove and returns a sentence for each.
void RetireRunFolder(int runsFd, const std::string& id);
std::vector<std::string> RemoveRetiredRuns(int runsFd);

// Makes the names created in a folder durable. Throws std::system_error.
void SyncFolderFd(int fd, const std::string& what);

}  // namespace glyphmill

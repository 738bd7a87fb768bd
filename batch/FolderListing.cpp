#include "FolderListing.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConvertFile.h"

namespace glyphmill {

namespace {

std::string CurrentDirectory() {
    std::string path(4096, '\0');
    while (::getcwd(path.data(), path.size()) == nullptr) {
        if (errno != ERANGE)
            return ".";
        path.resize(path.size() * 2);
    }
    path.resize(std::char_traits<char>::length(path.c_str()));
    return path;
}

// Taken before main runs, while the current directory is still the one the program started in.
const std::string gStartFolder = CurrentDirectory();

bool IsOfType(int dirFd, const dirent& entry, unsigned char type, mode_t mode) {
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == type;
    struct stat info {};
    return ::fstatat(dirFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && (info.st_mode & S_IFMT) == mode;
}

// fdopendir takes over the descriptor it is given, so it gets its own. A duplicate reads through
// the descriptor already open, whatever the folder's permissions became since; it shares the
// reading position, so it starts from the first entry.
int Duplicate(int dirFd) {
    const int listFd = dirFd == AT_FDCWD ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                         : ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (listFd >= 0)
        ::lseek(listFd, 0, SEEK_SET);
    return listFd;
}

// The folder opened anew: reading it needs the right to read it now.
int Reopen(int dirFd) { return ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// Calls `take` for every entry of the folder open as listFd but "." and "..", then sorts what it
// kept: std::string compares as unsigned bytes, so the order does not depend on the locale.
template <typename TTake>
std::vector<std::string> ReadFolder(int listFd, const char* what, TTake take) {
    if (listFd < 0)
        ThrowErrno(what);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
    if (!dir) {
        ::close(listFd);
        ThrowErrno(what);
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            take(::dirfd(dir.get()), *entry, names);
        errno = 0;
    }
    if (errno != 0)
        ThrowErrno(what);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Files(int dirFd, bool removeLeftovers) {
    return ReadFolder(Duplicate(dirFd), "Cannot list the folder",
                      [removeLeftovers](int listFd, const dirent& entry, std::vector<std::string>& files) {
                          if (!IsOfType(listFd, entry, DT_REG, S_IFREG))
                              return;
                          const std::string name = entry.d_name;
                          if (IsScratchName(name)) {
                              if (removeLeftovers)
                                  ::unlinkat(listFd, entry.d_name, 0);
                          } else if (!name.starts_with('.'))
                              files.push_back(name);
                      });
}

}  // namespace

const std::string& StartFolder() { return gStartFolder; }

TFd OpenFolder(const std::string& text) {
    if (text.empty())
        return {};
    const std::string path = text.front() == '/' ? text : StartFolder() + "/" + text;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return {};
    TFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder we may list but not search can still not be converted.
    if (!folder || ::faccessat(folder.Get(), ".", R_OK | X_OK, AT_EACCESS) != 0)
        ThrowErrno("Cannot enter the folder \"" + text + "\"");
    return folder;
}

std::vector<std::string> ListFiles(int dirFd) { return Files(dirFd, false); }

std::vector<std::string> ListFilesRemovingLeftovers(int dirFd) { return Files(dirFd, true); }

std::vector<std::string> ListSubfolders(int dirFd) {
    return ReadFolder(Reopen(dirFd), "list subfolders", [](int listFd, const dirent& entry, std::vector<std::string>& names) {
        if (entry.d_name[0] != '.' && IsOfType(listFd, entry, DT_DIR, S_IFDIR))
            names.emplace_back(entry.d_name);
    });
}

}  // namespace glyphmill

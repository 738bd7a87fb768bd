#include "ConvertDirectory.h"

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Percent.h"
#include "Posix.h"

namespace glyphmill {

namespace {

bool IsRegularFile(DIR* dir, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_REG;
    struct stat info {};
    return ::fstatat(::dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes the renames of the run durable before the user is told it is over.
void SyncCurrentDirectory() {
    TFd dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir || ::fsync(dir.Get()) != 0)
        ThrowErrno("Cannot save the converted folder to disk");
}

}  // namespace

std::vector<std::string> ListFolderFiles() {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("."), ::closedir);
    if (!dir)
        ThrowErrno("Cannot list the folder");
    std::vector<std::string> files;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (!IsRegularFile(dir.get(), *entry))
            continue;
        if (IsScratchName(name))
            ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
        else if (!name.starts_with('.'))
            files.push_back(name);
        errno = 0;
    }
    if (errno != 0)
        ThrowErrno("Cannot list the folder");
    // std::string compares as unsigned bytes, so the order does not depend on the locale.
    std::sort(files.begin(), files.end());
    return files;
}

void ConvertDirectory(TConvertHost& host, std::size_t blockSize) {
    host.SetTotalProgress(0);
    const std::string folder = host.FolderText();
    if (folder.empty() || !IsFolder(folder)) {
        host.ShowMessage("Selected directory is Wrong!");
        return;
    }
    if (::chdir(folder.c_str()) != 0)
        ThrowErrno("Cannot enter the folder \"" + folder + "\"");

    // One listing made now: files replaced during the run are never found a second time.
    const std::vector<std::string> files = ListFolderFiles();
    if (files.empty()) {
        host.ShowMessage("Directory is Empty!");
        return;
    }

    TByteTable table;
    std::size_t failed = 0;
    for (std::size_t done = 0; done < files.size(); ++done) {
        if (done > 0)
            host.SetTotalProgress(Percent(done, files.size()));
        if (!ConvertFile(files[done], host, table, blockSize))
            ++failed;
    }
    SyncCurrentDirectory();
    host.SetTotalProgress(0);
    if (failed == 0)
        host.ShowMessage("Directory Succesfully Converted!");
    else
        host.ShowMessage("Directory converted with errors: " + std::to_string(failed) + " of " +
                         std::to_string(files.size()) + " files failed!");
}

}  // namespace glyphmill

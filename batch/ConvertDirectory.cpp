#include "ConvertDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FolderLock.h"
#include "Percent.h"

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

bool IsRegularFile(int dirFd, const dirent& entry) {
    if (entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_REG;
    struct stat info {};
    return ::fstatat(dirFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Makes the renames of the run durable before the user is told it is over. Empty when done, or
// when the file system has nothing to sync for a folder (it rejects the call); otherwise the
// sentence the final message ends with.
std::string SyncFolder(int dirFd) {
    if (::fsync(dirFd) == 0 || errno == EINVAL || errno == ENOTSUP)
        return {};
    return std::string(" The folder could not be saved to disk: ") + std::strerror(errno) + ".";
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

namespace {

std::vector<std::string> ListFiles(int dirFd, bool removeScratch) {
    // fdopendir takes over the descriptor it is given, so it gets its own.
    const int listFd = dirFd == AT_FDCWD ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                         : ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0)
        ThrowErrno("Cannot list the folder");
    // The duplicate shares the reading position: start from the first entry.
    ::lseek(listFd, 0, SEEK_SET);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(listFd), ::closedir);
    if (!dir) {
        ::close(listFd);
        ThrowErrno("Cannot list the folder");
    }
    std::vector<std::string> files;
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (IsRegularFile(::dirfd(dir.get()), *entry)) {
            if (IsScratchName(name)) {
                if (removeScratch)
                    ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
            } else if (!name.starts_with('.'))
                files.push_back(name);
        }
        errno = 0;
    }
    if (errno != 0)
        ThrowErrno("Cannot list the folder");
    // std::string compares as unsigned bytes, so the order does not depend on the locale.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::vector<std::string> ListFolderFiles(int dirFd) { return ListFiles(dirFd, true); }

std::vector<std::string> ListRunFiles(int dirFd) { return ListFiles(dirFd, false); }

std::string SkippedSentence(std::size_t skipped) {
    if (skipped == 0)
        return {};
    return skipped == 1 ? " 1 file was skipped." : " " + std::to_string(skipped) + " files were skipped.";
}

void ConvertDirectory(TFolderHost& host, std::size_t blockSize, TRunRecorder* recorder,
                      const std::set<std::string>& skip) {
    host.SetTotalProgress(0);
    const std::string text = host.FolderText();
    const TFd folder = OpenFolder(text);
    if (!folder) {
        host.ShowMessage("Selected directory is Wrong!");
        return;
    }
    std::unique_ptr<TFolderLock> lock;
    try {
        lock = std::make_unique<TFolderLock>(folder.Get());
    } catch (const EFolderBusy& busy) {
        host.ShowMessage(busy.what());
        return;
    }

    // One listing made now: files replaced during the run are never found a second time.
    std::vector<std::string> files = ListFolderFiles(folder.Get());
    if (files.empty()) {
        host.ShowMessage("Directory is Empty!");
        return;
    }
    // Only the skipped files the folder still holds count: the user was asked before the lock.
    const std::size_t listed = files.size();
    std::erase_if(files, [&skip](const std::string& name) { return skip.contains(name); });
    const std::string skipped = SkippedSentence(listed - files.size());

    TByteTable table;
    TFileSettings settings;
    settings.blockSize = blockSize;
    if (recorder)
        recorder->BeginRun(folder.Get(), host.CurrentOptions(), files);
    std::size_t converted = 0;
    std::string failures;
    std::size_t failed = 0;
    bool stopped = false;
    for (std::size_t done = 0; done < files.size() && !stopped; ++done) {
        if (done > 0)
            host.SetTotalProgress(Percent(done, files.size()));
        host.SetCurrentFile(files[done]);
        settings.observer = recorder ? recorder->BeginFile(files[done]) : nullptr;
        const TFileOutcome outcome = ConvertFileAt(folder.Get(), files[done], host, table, settings);
        if (recorder)
            recorder->EndFile(files[done], outcome);
        switch (outcome.result) {
        case TFileResult::Converted: ++converted; break;
        case TFileResult::Stopped: stopped = true; break;
        case TFileResult::Failed:
            ++failed;
            failures += files[done] + ": " + outcome.reason + "\n";
            break;
        }
    }
    host.SetCurrentFile({});
    if (recorder)
        recorder->FilesDone();
    // Every file is converted or failed by now: a folder that cannot be synced is reported with
    // the count, never in its place.
    const std::string syncError = SyncFolder(folder.Get());
    // Why originals were not kept: one sentence at the end of the final message.
    std::string note;
    if (recorder) {
        recorder->EndRun(stopped);
        if (note = recorder->KeepingNote(); !note.empty())
            note.insert(note.begin(), ' ');
    }
    // The run is over once its files are on disk; a second run need not wait for the user to
    // answer the final message.
    lock.reset();
    if (stopped) {
        host.SetFileProgress(0);
        host.SetTotalProgress(0);
        host.ShowMessage("Conversion stopped: " + std::to_string(converted) + " of " + std::to_string(files.size()) +
                         " files converted." + syncError + skipped + note);
        return;
    }
    host.SetTotalProgress(0);
    const std::string withErrors = "Directory converted with errors: " + std::to_string(failed) + " of " +
                                   std::to_string(files.size()) + " files failed!" + syncError + skipped + note;
    if (failed > 0)
        host.ShowMessageWithDetails(withErrors, failures);
    else if (!syncError.empty())
        host.ShowMessage(withErrors);
    else
        host.ShowMessage("Directory Succesfully Converted!" + skipped + note);
}

}  // namespace glyphmill

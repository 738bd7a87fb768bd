// Converts one file in place: streams it through a hidden scratch file beside it, then renames
// the scratch file over it (or swaps it with the file, where an observer keeps the original), so
// the name always holds either the whole original or the whole result.
// A file that another program changed meanwhile is left as that program left it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <sys/stat.h>

#include "ByteTable.h"
#include "FileHost.h"
#include "Posix.h"
#include "ReplaceObserver.h"

namespace glyphmill {

inline constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 18;

// Scratch files are named ".glyphmill-scratch-" and sixteen lower-case hexadecimal digits: a name
// that no person would choose, so that a killed run's leftovers can be told from the user's files.
inline constexpr char kScratchPrefix[] = ".glyphmill-scratch-";
bool IsScratchName(const std::string& name);

enum class TFileResult {
    Converted,  // the name holds the converted content (or, in a dry run, would)
    Failed,     // the name holds the original, untouched
    Stopped,    // the host asked to stop; the name holds the original, untouched
};

struct TFileOutcome {
    TFileResult result = TFileResult::Failed;
    std::string reason;          // why it failed, in words
    std::uint64_t size = 0;      // bytes read
    std::uint64_t changed = 0;   // bytes whose value the conversion changed, when counted
    // With Failed: the observer left the file as it is for `reason`, which is no failure.
    bool leftAsIs = false;
};

struct TFileSettings {
    std::size_t blockSize = kDefaultBlockSize;
    // Read and convert in memory only: no scratch file, nothing written, the file untouched.
    bool dryRun = false;
    // Count the bytes whose value changes (always counted in a dry run).
    bool countChanges = false;
    // Told of every block and of the rename, so that the original can be kept; not owned.
    TReplaceObserver* observer = nullptr;
};

// Converts the file `name` of the folder open as `dirFd` (or AT_FDCWD). Never throws: a failure
// is returned with its reason, for the driver to tell its user; the file is then
// untouched by this run (a file changed during the conversion fails with the reason "the file
// changed during the conversion"; a file of another user, for anyone but root, with "owned by
// another user: converting it would make it yours"). The table is reused across calls so that it
// is rebuilt only when the options change.
TFileOutcome ConvertFileAt(int dirFd, const std::string& name, TFileHost& host, TByteTable& table,
                           const TFileSettings& settings = {});

// The same in two steps, so that a batch of files is made durable at once: each file is converted
// into its scratch file, whose write-back starts as it is whole (ConvertToScratch); then the
// batch's scratch files are synced, checked and renamed together (ReplaceFiles). Until then the
// name holds the original, and the scratch file is removed if the pending file is dropped.
struct TPendingFile {
    int dirFd = -1;
    const std::string* name = nullptr;  // the caller's, alive until ReplaceFiles
    TFd source;
    TFd scratch;
    // In the folder scratchDirFd: dirFd, or the observer's swap folder, where the scratch file has
    // the file's own name and is swapped with it instead of renamed over it.
    int scratchDirFd = -1;
    bool swap = false;
    std::string scratchName;  // empty: nothing to replace
    struct stat opened {};
    TReplaceObserver* observer = nullptr;

    TPendingFile() = default;
    TPendingFile(TPendingFile&& other) noexcept { *this = std::move(other); }
    TPendingFile& operator=(TPendingFile&&) noexcept;
    ~TPendingFile() { Drop(); }
    bool Pending() const { return !scratchName.empty(); }
    // Closes the descriptors and removes the scratch file, unless renamed.
    void Drop();
};

// Converts the file into its scratch file. A Converted outcome with `pending` set waits for
// ReplaceFiles; a dry run's file is done at once (nothing pending). Never throws.
TFileOutcome ConvertToScratch(int dirFd, const std::string& name, TFileHost& host, TByteTable& table,
                              const TFileSettings& settings, TPendingFile& pending);

struct TReplaceItem {
    TPendingFile* file;
    TFileOutcome* outcome;  // Converted on entry; Failed, with the reason, when it could not be
};

// Makes every pending file of the batch durable (one fdatasync each, `syncsAtOnce` at a time on
// as many threads, the write-back already under way), checks each source unchanged, tells the
// observers (BeforeReplace, each in turn, then BeforeRename just before each rename) and renames.
// A failed sync fails every file of the batch; any other failure fails its file alone. The
// folders are not synced here: the caller syncs each once after the batch. Never throws; every
// pending file is dropped after.
inline constexpr std::size_t kSyncsAtOnce = 16;
void ReplaceFiles(std::span<const TReplaceItem> items, std::size_t syncsAtOnce = kSyncsAtOnce);

}  // namespace glyphmill

#include "ConvertFile.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BlockConversion.h"
#include "ConvertByte.h"
#include "FileMetadata.h"
#include "FreeSpace.h"
#include "Percent.h"
#include "Posix.h"
#include "SyncCrew.h"

namespace glyphmill {

namespace {

constexpr std::size_t kScratchHexDigits = 16;
constexpr char kChangedReason[] = "the file changed during the conversion";
constexpr char kOwnedByAnotherReason[] = "owned by another user: converting it would make it yours";

// A failure whose reason the user reads as it stands.
class EFileFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file was measured before it was read: ending early means another program shortened it.
void ReadFully(int fd, std::uint8_t* data, std::size_t size) {
    if (ReadUpTo(fd, data, size) != size)
        throw EFileFailure(kChangedReason);
}

// Drawn from the system's random source 64 names at a time: a folder of small files otherwise
// pays one more system call a file.
std::uint64_t RandomWord() {
    thread_local std::array<std::uint64_t, 64> pool;
    thread_local std::size_t left = 0;
    if (left == 0) {
        if (::getrandom(pool.data(), sizeof pool, 0) != static_cast<ssize_t>(sizeof pool))
            ThrowErrno("create scratch file");
        left = pool.size();
    }
    return pool[--left];
}

std::string RandomScratchName() {
    const std::uint64_t value = RandomWord();
    char digits[kScratchHexDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(value));
    return std::string(kScratchPrefix) + digits;
}

// Creates the scratch file beside the source, or under its name in the swap folder (swapFd >= 0),
// exclusively: an existing file is never reused. It
// is created with the source's permission bits as far as they are safe before its owner and group
// are the source's and its content is whole: no one may read it who may not read the source (its
// group may do no more than anyone else), only its owner may write it (what the journal records of
// it is what was written), no set-ID bits. Where the bits come out right no change of mode follows.
void CreateScratch(int dirFd, const std::string& name, const struct stat& source, int swapFd, TPendingFile& pending) {
    const mode_t mode = NarrowedForForeignGroup(source.st_mode & 0777) & ~(S_IWGRP | S_IWOTH);
    pending.dirFd = dirFd;
    if (swapFd >= 0) {
        // The swap folder is the observer's own: a name there that exists already is no file of
        // the user's to step around, and the file fails rather than lose its swap.
        pending.scratch = TFd(::openat(swapFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!pending.scratch)
            ThrowErrno("create scratch file");
        pending.scratchName = name;
        pending.scratchDirFd = swapFd;
        pending.swap = true;
        return;
    }
    for (int attempt = 0; attempt < 16 && !pending.scratch; ++attempt) {
        pending.scratchName = RandomScratchName();
        pending.scratch = TFd(::openat(dirFd, pending.scratchName.c_str(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!pending.scratch && errno != EEXIST)
            break;
    }
    if (!pending.scratch) {
        const int error = errno;
        pending.scratchName.clear();
        errno = error;
        ThrowErrno("create scratch file");
    }
    pending.scratchDirFd = dirFd;
}

bool ReadOnly(int dirFd, const std::string& name, const struct stat& info, uid_t user) {
    // Root may write any file; a file without a write bit is still read-only, also for root.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return user != 0 && ::faccessat(dirFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0;
}

void SeekTo(int fd, std::uint64_t position) {
    if (::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0)
        ThrowErrno("lseek");
}

// Fewer blocks allocated than the size needs: the file may have holes.
bool MayHaveHoles(const struct stat& info) {
    return static_cast<std::uint64_t>(info.st_blocks) * 512 < static_cast<std::uint64_t>(info.st_size);
}

// A hole reads as zeros, so it may stay a hole only while the options turn zero into zero.
bool KeepsZero(const TByteTable& table) {
    std::uint8_t zero = 0;
    try {
        table.Convert(&zero, 1);
    } catch (const EConvertError&) {
        return false;
    }
    return zero == 0;
}

// The file from its start once more, block by block, to find the places of a failure.
void ReadAgain(int fd, std::size_t blockSize, const TBlockConversion::TFeed& feed) {
    std::vector<std::uint8_t> block(blockSize);
    for (std::uint64_t at = 0;;) {
        ssize_t n;
        while ((n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(at))) < 0 && errno == EINTR) {
        }
        if (n <= 0 || !feed(block.data(), static_cast<std::size_t>(n)))
            return;
        at += static_cast<std::uint64_t>(n);
    }
}

struct TStretch {
    std::uint64_t begin, end;
};

// The first stretch of data in [from, to) of the file open as fd; empty (begin == end == to)
// when only holes remain there.
TStretch NextData(int fd, std::uint64_t from, std::uint64_t to) {
    const off_t data = ::lseek(fd, static_cast<off_t>(from), SEEK_DATA);
    if (data < 0) {
        if (errno == ENXIO)  // nothing but holes up to the end of the file
            return {to, to};
        ThrowErrno("lseek");
    }
    if (static_cast<std::uint64_t>(data) >= to)
        return {to, to};
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0)
        ThrowErrno("lseek");
    return {static_cast<std::uint64_t>(data), std::min(static_cast<std::uint64_t>(hole), to)};
}

// "3.0 GiB", "12.5 MiB", "40 KiB": a size in a message.
std::string SizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes >= (std::uint64_t{1} << 30))
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
    else if (bytes >= (std::uint64_t{1} << 20))
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    else
        std::snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>((bytes + 1023) / 1024));
    return text;
}

// A conversion that changes the length may write far more than the file takes now: each letter of
// a code page is two or three bytes of UTF-8, and a sparse file's holes are written out whole (a
// 10 GiB sparse file filled a 64 MiB disk, the blocks kept for root included, before it failed).
// The most it can write is asked for before the first byte, against the same 5 % that keeping
// originals stops at, so that the file fails and the disk stays usable for everyone.
void RequireRoom(int scratchFd, std::uint64_t bytes) {
    if (LowOnSpace(FileSystemSpace(scratchFd), bytes))
        throw EFileFailure("not enough free space: the converted file may take up to " + SizeText(bytes) +
                           ", which would leave less than 5 % of the disk free");
}

// Nothing beyond the bytes read: a file appended to since it was opened has more.
void VerifyNothingBeyond(int sourceFd, const struct stat& opened) {
    std::uint8_t beyond = 0;
    ssize_t n;
    while ((n = ::pread(sourceFd, &beyond, 1, opened.st_size)) < 0 && errno == EINTR) {
    }
    if (n < 0)
        ThrowErrno("read");
    if (n != 0)
        throw EFileFailure(kChangedReason);
}

// Another program may have written to the file, or put another file under its name, while it
// was converted: the result would throw their work away. The same file must still be under the
// name, with the size and change time it had when opened, and nothing beyond the bytes read.
void VerifyUnchanged(int dirFd, const std::string& name, int sourceFd, const struct stat& opened) {
    VerifyNothingBeyond(sourceFd, opened);
    // The name's file, when it is still the one opened, tells that file's size and change time
    // now: one look-up does for both.
    struct stat named {};
    if (::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            throw EFileFailure(kChangedReason);
        ThrowErrno("fstatat");
    }
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino || named.st_size != opened.st_size ||
        named.st_ctim.tv_sec != opened.st_ctim.tv_sec || named.st_ctim.tv_nsec != opened.st_ctim.tv_nsec)
        throw EFileFailure(kChangedReason);
}

void ConvertOrThrow(int dirFd, const std::string& name, TFileHost& host, TByteTable& table,
                    const TFileSettings& settings, TFileOutcome& outcome, TPendingFile& pending) {
    // Only read: the source is replaced by name, never written through this descriptor. Without
    // O_NONBLOCK a FIFO swapped in under the name would hang the open. A symbolic link is refused
    // rather than replaced by a regular file.
    TFd source(OpenToRead(dirFd, name.c_str()));
    if (!source)
        ThrowErrno("open");
    struct stat info {};
    if (::fstat(source.Get(), &info) != 0)
        ThrowErrno("fstat");
    if (!S_ISREG(info.st_mode))
        throw EFileFailure("not a regular file");
    const uid_t user = ::geteuid();
    if (ReadOnly(dirFd, name, info, user))
        throw EFileFailure("the file is read-only");
    // Only root can give the result the original's owner. Anyone else's result would be theirs:
    // another user's file taken over, and a set-user-ID program of theirs would run as the
    // converting user. Refused before a scratch file exists, so that nothing is written.
    if (user != 0 && info.st_uid != user)
        throw EFileFailure(kOwnedByAnotherReason);

    if (!settings.dryRun)
        CreateScratch(dirFd, name, info, settings.observer ? settings.observer->SwapFolder(name) : -1, pending);
    const int scratch = pending.scratch.Get();
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const bool count = settings.countChanges || settings.dryRun;
    // A file with holes is read and written stretch by stretch at its own offsets, so that its
    // holes can stay holes; any other file is streamed straight through.
    // Built once for the file; its reread finds the places of a failure.
    TBlockConversion conversion(host.CurrentOptions(), table, [&](const TBlockConversion::TFeed& feed) {
        ReadAgain(source.Get(), settings.blockSize, feed);
    });
    const bool sparse = MayHaveHoles(info) && !conversion.ChangesLength();
    // Only a conversion that may write more than it reads: one between two code pages takes what
    // the window's tables take.
    if (scratch >= 0 && conversion.OutputBound(size) > size)
        RequireRoom(scratch, conversion.OutputBound(size));

    const std::size_t bufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(settings.blockSize, size));
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    const auto convert = [&](std::uint64_t at, std::size_t length) {
        if (sparse) {
            SeekTo(source.Get(), at);
            if (scratch >= 0)
                SeekTo(scratch, at);
        }
        ReadFully(source.Get(), buffer.get(), length);
        if (settings.observer)
            settings.observer->BlockRead(buffer.get(), length);
        // The count comes from the same pass as the conversion: no copy of the block is kept.
        const auto output = conversion.Convert(buffer.get(), length, count ? &outcome.changed : nullptr);
        if (settings.observer)
            settings.observer->BlockConverted(output.data(), output.size());
        if (scratch >= 0)
            WriteAll(scratch, output.data(), output.size());
    };

    host.SetFileProgress(0);
    int shown = 0;
    try {
        for (std::uint64_t position = 0; position < size;) {
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(settings.blockSize, size - position));
            if (const int percent = Percent(position + length, size); percent != shown) {
                host.SetFileProgress(percent);
                shown = percent;
            }
            if (host.StopBeforeBlock()) {
                outcome.result = TFileResult::Stopped;
                return;
            }
            // The options can change only while the host is asked to stop, so the whole block sees
            // the options current when the conversion reached it.
            conversion.Update(host.CurrentOptions());
            if (sparse && KeepsZero(table)) {
                for (std::uint64_t from = position; from < position + length;) {
                    const TStretch data = NextData(source.Get(), from, position + length);
                    if (settings.observer && from < data.begin)
                        settings.observer->Zeros(data.begin - from);
                    if (data.begin < data.end)
                        convert(data.begin, static_cast<std::size_t>(data.end - data.begin));
                    from = data.end;
                }
            } else {
                convert(position, length);
            }
            position += length;
            outcome.size = position;
        }
    } catch (...) {
        // A failed file's bar stays where the file stopped: at the bytes converted before the
        // block that failed, not at that block's end.
        if (const int stopped = Percent(outcome.size, size); stopped != shown)
            host.SetFileProgress(stopped);
        throw;
    }

    if (const auto last = conversion.Finish(count ? &outcome.changed : nullptr); !last.empty()) {
        if (settings.observer)
            settings.observer->BlockConverted(last.data(), last.size());
        if (scratch >= 0)
            WriteAll(scratch, last.data(), last.size());
    }
    if (scratch < 0) {
        // A dry run: nothing to replace, only the check that the file was read as it is.
        VerifyUnchanged(dirFd, name, source.Get(), info);
        outcome.result = TFileResult::Converted;
        host.SetFileProgress(0);
        return;
    }
    // A hole at the end is written by no write: the size makes it.
    if (sparse && ::ftruncate(scratch, static_cast<off_t>(size)) != 0)
        ThrowErrno("ftruncate");
    CopyFileMetadata(source.Get(), info, scratch, name, user);
    // The observer's own writes start now, so that the batch's sync carries them too.
    if (settings.observer)
        settings.observer->BeforeSync(dirFd, name, source.Get(), info);
    // Write-back starts now, so that the batch's sync finds it under way. Only a hint: a failed
    // write-back shows in that sync.
    ::sync_file_range(scratch, 0, 0, SYNC_FILE_RANGE_WRITE);
    pending.name = &name;
    pending.source = std::move(source);
    pending.opened = info;
    pending.observer = settings.observer;
    outcome.result = TFileResult::Converted;
    host.SetFileProgress(0);
}

// The reason for the user: the system's own words for a system error.
std::string ReasonOf(const std::exception& e) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&e))
        return system->code().message();
    if (dynamic_cast<const EConvertError*>(&e))
        return std::string("the replacement text is not a number (") + e.what() + ")";
    return e.what();
}

}  // namespace

bool IsScratchName(const std::string& name) {
    const std::string prefix = kScratchPrefix;
    return name.size() == prefix.size() + kScratchHexDigits && name.starts_with(prefix) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TPendingFile& TPendingFile::operator=(TPendingFile&& other) noexcept {
    if (this != &other) {
        Drop();
        dirFd = other.dirFd;
        scratchDirFd = other.scratchDirFd;
        swap = other.swap;
        name = other.name;
        source = std::move(other.source);
        scratch = std::move(other.scratch);
        scratchName = std::move(other.scratchName);
        other.scratchName.clear();
        opened = other.opened;
        observer = other.observer;
    }
    return *this;
}

void TPendingFile::Drop() {
    scratch.Reset();
    source.Reset();
    if (!scratchName.empty())
        ::unlinkat(scratchDirFd, scratchName.c_str(), 0);
    scratchName.clear();
}

TFileOutcome ConvertToScratch(int dirFd, const std::string& name, TFileHost& host, TByteTable& table,
                              const TFileSettings& settings, TPendingFile& pending) {
    TFileOutcome outcome;
    try {
        ConvertOrThrow(dirFd, name, host, table, settings, outcome, pending);
    } catch (const ELeftAsIs& e) {
        outcome.result = TFileResult::Failed;
        outcome.leftAsIs = true;
        outcome.reason = e.what();
    } catch (const std::exception& e) {
        outcome.result = TFileResult::Failed;
        outcome.reason = ReasonOf(e);
    }
    // Stopped or failed: the scratch file goes, the name keeps the original.
    if (outcome.result != TFileResult::Converted || !pending.source)
        pending.Drop();
    return outcome;
}

namespace {

// Waits for the data of every pending scratch file, its write-back under way since it was closed;
// returns the first error, 0 when all are on disk. Several syncs go at once: on a file system with
// a journal each one ends in a journal commit or a flush of the disk's cache, and those asked
// together are merged, where one after another each waits for its own (16 at once: 6 times
// faster than one by one on a journaled ext4, 4 times on ext4 without a journal). One sync of the
// whole file system would be faster still on an idle disk, but waits for every other program's
// unwritten data on a busy one (30 times slower than these with another program writing).
int SyncScratchFiles(std::span<const TReplaceItem> items, std::size_t syncsAtOnce) {
    std::vector<int> fds;
    for (const auto& item : items)
        if (item.file->Pending())
            fds.push_back(item.file->scratch.Get());
    return SharedSyncCrew().SyncAll(fds, syncsAtOnce);
}

// The swap put in the swap folder whatever the name held at that instant: it must be the file
// checked, the same inode and a regular file, unchanged (its change time is the swap's now: its
// size and modification time say it was not written). Another program may have put a save of
// its own under the name since the check, or another user a symbolic link or a folder (in a
// shared folder they may rename their own file's name): that goes back under the name by a
// second swap, and the file fails as changed during the conversion.
// Whatever cannot be checked (a read that fails) goes back the same way: the name gets the
// original again, never loses it.
void VerifySwappedOut(TPendingFile& file) {
    std::string reason = kChangedReason;
    struct stat out {};
    if (::fstatat(file.scratchDirFd, file.scratchName.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(out.st_mode) && out.st_dev == file.opened.st_dev && out.st_ino == file.opened.st_ino &&
        out.st_size == file.opened.st_size && out.st_mtim.tv_sec == file.opened.st_mtim.tv_sec &&
        out.st_mtim.tv_nsec == file.opened.st_mtim.tv_nsec) {
        try {
            VerifyNothingBeyond(file.source.Get(), file.opened);
            return;
        } catch (const std::exception& e) {
            reason = ReasonOf(e);
        }
    }
    // The name holds the scratch file now; after the swap back the swap folder should.
    struct stat scratch {};
    const bool known = ::fstatat(file.dirFd, file.name->c_str(), &scratch, AT_SYMLINK_NOFOLLOW) == 0;
    if (::renameat2(file.scratchDirFd, file.scratchName.c_str(), file.dirFd, file.name->c_str(), RENAME_EXCHANGE) != 0) {
        // The name keeps the converted content; what was put under it stays in the swap folder,
        // not removed: it is no file of this run's.
        const int error = errno;
        file.scratchName.clear();
        throw EFileFailure(reason + ", and what was put under its name could not be put back (" +
                           std::generic_category().message(error) + ")");
    }
    // Only the scratch file is removed from the swap folder: anything else the name held by then
    // is left there for what removes the folder to tell of.
    struct stat back {};
    if (!known || ::fstatat(file.scratchDirFd, file.scratchName.c_str(), &back, AT_SYMLINK_NOFOLLOW) != 0 ||
        back.st_ino != scratch.st_ino || back.st_dev != scratch.st_dev)
        file.scratchName.clear();
    throw EFileFailure(reason);
}

}  // namespace

void ReplaceFiles(std::span<const TReplaceItem> items, std::size_t syncsAtOnce) {
    const auto fail = [](const TReplaceItem& item, const std::exception& e) {
        item.outcome->result = TFileResult::Failed;
        item.outcome->reason = ReasonOf(e);
        item.file->Drop();
    };
    // A sync that fails may have lost any write of the batch behind it: no file of the batch is
    // replaced.
    const int syncError = SyncScratchFiles(items, syncsAtOnce);
    for (const auto& item : items) {
        if (!item.file->Pending())
            continue;
        try {
            if (syncError != 0)
                throw std::system_error(syncError, std::generic_category(), "fdatasync");
            item.file->scratch.Close("close scratch file");
            TPendingFile& file = *item.file;
            VerifyUnchanged(file.dirFd, *file.name, file.source.Get(), file.opened);
            // Here the scratch file is whole and on disk with the source's metadata, and the
            // source is verified unchanged: whatever must happen before the name changes hands
            // belongs between this point and the rename. An observer that links the source (or
            // removes a link of it) takes its stat again, as the check at the rename compares it.
            if (file.observer)
                file.observer->BeforeReplace(file.dirFd, *file.name, file.source.Get(), file.opened);
        } catch (const std::exception& e) {
            fail(item, e);
        }
    }
    for (const auto& item : items) {
        if (!item.file->Pending())
            continue;
        TPendingFile& file = *item.file;
        try {
            if (file.observer)
                file.observer->BeforeRename(*file.name);
            // Checked once more at its rename: the batch's renames come well after its checks (its
            // journal lines made durable between, the files before it renamed), and a save by
            // another program in that time would be lost under the converted old content.
            VerifyUnchanged(file.dirFd, *file.name, file.source.Get(), file.opened);
            // Swapped, the original takes the scratch file's place in the observer's folder.
            if (file.swap ? ::renameat2(file.scratchDirFd, file.scratchName.c_str(), file.dirFd, file.name->c_str(),
                                        RENAME_EXCHANGE) != 0
                          : ::renameat(file.dirFd, file.scratchName.c_str(), file.dirFd, file.name->c_str()) != 0)
                ThrowErrno("rename");
            if (file.swap)
                VerifySwappedOut(file);
        } catch (const std::exception& e) {
            fail(item, e);
            continue;
        }
        file.scratchName.clear();
        file.source.Reset();
        if (file.observer)
            file.observer->Replaced(*file.name);
    }
}

TFileOutcome ConvertFileAt(int dirFd, const std::string& name, TFileHost& host, TByteTable& table,
                           const TFileSettings& settings) {
    TPendingFile pending;
    TFileOutcome outcome = ConvertToScratch(dirFd, name, host, table, settings, pending);
    if (pending.Pending()) {
        const TReplaceItem item{&pending, &outcome};
        ReplaceFiles({&item, 1});
    }
    return outcome;
}

}  // namespace glyphmill

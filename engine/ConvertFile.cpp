#include "ConvertFile.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Percent.h"
#include "Posix.h"

namespace glyphmill {

namespace {

constexpr std::size_t kScratchRandomChars = 6;

std::string DirectoryOf(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return fileName.substr(0, slash);
}

void ReadFully(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno("read");
        }
        if (n == 0)
            throw std::runtime_error("the file became shorter while it was read");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void WriteFully(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowErrno("write");
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The scratch file and its name; removes the file unless it was renamed into place.
class TScratchFile {
public:
    explicit TScratchFile(const std::string& directory)
        : name_(directory + "/" + kScratchPrefix + std::string(kScratchRandomChars, 'X')) {
        // mkostemp creates the file exclusively: an existing file is never reused.
        fd_ = TFd(::mkostemp(name_.data(), O_CLOEXEC));
        if (!fd_)
            ThrowErrno("create scratch file");
    }
    TScratchFile(const TScratchFile&) = delete;
    TScratchFile& operator=(const TScratchFile&) = delete;
    ~TScratchFile() {
        fd_.Reset();
        if (!renamed_)
            ::unlink(name_.c_str());
    }

    int Fd() const { return fd_.Get(); }

    void CommitOver(const std::string& target) {
        if (::fsync(fd_.Get()) != 0)
            ThrowErrno("fsync");
        fd_.Close("close scratch file");
        if (::rename(name_.c_str(), target.c_str()) != 0)
            ThrowErrno("rename");
        renamed_ = true;
    }

private:
    std::string name_;
    TFd fd_;
    bool renamed_ = false;
};

void CopyMetadata(int scratchFd, const struct stat& source) {
    // Owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    if (::geteuid() == 0 && ::fchown(scratchFd, source.st_uid, source.st_gid) != 0)
        ThrowErrno("fchown");
    if (::fchmod(scratchFd, source.st_mode & 07777) != 0)
        ThrowErrno("fchmod");
}

void ConvertOrThrow(const std::string& fileName, TConvertHost& host, TByteTable& table,
                    std::size_t blockSize) {
    // Opened for writing, as the file is about to be replaced: a file we may not write fails here.
    // A symbolic link is refused rather than replaced by a regular file.
    TFd source(::open(fileName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (!source)
        ThrowErrno("open");
    struct stat info {};
    if (::fstat(source.Get(), &info) != 0)
        ThrowErrno("fstat");
    if (!S_ISREG(info.st_mode))
        throw std::runtime_error("not a regular file");
    // Root may open any file for writing; a file without a write bit is still read-only.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw std::runtime_error("the file is read-only");

    TScratchFile scratch(DirectoryOf(fileName));
    const auto size = static_cast<std::uint64_t>(info.st_size);

    host.SetFileProgress(0);
    int shown = 0;
    const std::size_t bufferSize = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, size));
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    for (std::uint64_t position = 0; position < size;) {
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, size - position));
        if (const int percent = Percent(position + length, size); percent != shown) {
            host.SetFileProgress(percent);
            shown = percent;
        }
        host.ProcessEvents();
        // The options can change only while events are pumped, so the whole block sees the
        // options current when the conversion reached it.
        table.Update(host.CurrentOptions());
        ReadFully(source.Get(), buffer.get(), length);
        table.Convert(buffer.get(), length);
        WriteFully(scratch.Fd(), buffer.get(), length);
        position += length;
    }

    CopyMetadata(scratch.Fd(), info);
    scratch.CommitOver(fileName);
    host.SetFileProgress(0);
}

}  // namespace

bool IsScratchName(const std::string& name) {
    const std::string prefix = kScratchPrefix;
    return name.size() == prefix.size() + kScratchRandomChars && name.starts_with(prefix) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool ConvertFile(const std::string& fileName, TConvertHost& host, TByteTable& table, std::size_t blockSize) {
    try {
        ConvertOrThrow(fileName, host, table, blockSize);
        return true;
    } catch (const std::exception&) {
        // The user sees one fixed text whatever failed; the scratch file is already gone.
        host.ShowMessage("Some problems 8((");
        return false;
    }
}

bool ConvertFile(const std::string& fileName, TConvertHost& host) {
    TByteTable table;
    return ConvertFile(fileName, host, table);
}

}  // namespace glyphmill

#include "ContentHash.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <xxhash.h>

#include "ConvertFile.h"
#include "Posix.h"

namespace glyphmill {

TContentHash::TContentHash() : state_(XXH3_createState()) {
    if (!state_)
        throw std::bad_alloc();
    Reset();
}

TContentHash::~TContentHash() { XXH3_freeState(state_); }

void TContentHash::Reset() { XXH3_64bits_reset(state_); }

void TContentHash::Update(const void* data, std::size_t size) { XXH3_64bits_update(state_, data, size); }

std::uint64_t TContentHash::Digest() const { return XXH3_64bits_digest(state_); }

std::string HashText(std::uint64_t hash) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

std::uint64_t HashFileAt(int dirFd, const std::string& name,
                         const std::function<void(std::uint64_t, std::uint64_t)>& onBlock) {
    TFd fd(OpenToRead(dirFd, name.c_str()));
    if (!fd)
        ThrowErrno("open");
    return HashFile(fd.Get(), onBlock);
}

std::uint64_t HashFile(int fd, const std::function<void(std::uint64_t, std::uint64_t)>& onBlock) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        ThrowErrno("fstat");
    if (!S_ISREG(info.st_mode))
        throw std::system_error(EINVAL, std::generic_category(), "not a regular file");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // A small file, as most are, takes a buffer of its size (a page at least; a file that grows
    // meanwhile is read on in as many blocks): each file of a folder is hashed in turn.
    const auto bufferSize = static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 4096, kDefaultBlockSize));
    auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    TContentHash hash;
    std::uint64_t done = 0;
    while (const std::size_t n = ReadUpTo(fd, buffer.get(), bufferSize)) {
        hash.Update(buffer.get(), n);
        done += n;
        if (onBlock)
            onBlock(done, size);
    }
    return hash.Digest();
}

}  // namespace glyphmill

// The content hash of the history: 64-bit XXH3, fed block by block as a file streams past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct XXH3_state_s;

namespace glyphmill {

class TContentHash {
public:
    TContentHash();
    TContentHash(const TContentHash&) = delete;
    TContentHash& operator=(const TContentHash&) = delete;
    ~TContentHash();

    void Reset();
    void Update(const void* data, std::size_t size);
    std::uint64_t Digest() const;

private:
    XXH3_state_s* state_;
};

// Sixteen lower-case hexadecimal digits, as the journal writes a hash.
std::string HashText(std::uint64_t hash);

// The hash of the regular file `name` in the folder open as dirFd, read in blocks; onBlock (when
// given) is called after each block with the bytes read so far. Throws std::system_error.
std::uint64_t HashFileAt(int dirFd, const std::string& name,
                         const std::function<void(std::uint64_t done, std::uint64_t size)>& onBlock = {});

// The same for a regular file open as fd, read from its current position.
std::uint64_t HashFile(int fd, const std::function<void(std::uint64_t done, std::uint64_t size)>& onBlock = {});

}  // namespace glyphmill

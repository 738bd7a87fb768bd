// What a one-file conversion tells an observer that keeps the files it replaces: the content
// before and after, block by block, and the moment just before and just after the rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace glyphmill {

// Thrown by an observer that, having seen the whole source, leaves the file as it is.
class ELeftAsIs : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TReplaceObserver {
public:
    virtual ~TReplaceObserver() = default;

    // A folder on the file's device (a descriptor the observer keeps open) in which the scratch
    // file is made under the file's own name and then swapped with the file in one step: the name
    // gets the converted content and that folder the original. -1 (the default): the scratch file
    // is made beside the file and renamed over it. Asked once, before the scratch file is made.
    virtual int SwapFolder(const std::string& /*name*/) { return -1; }
    // Each block of the source as read, then the same block converted.
    virtual void BlockRead(const std::uint8_t* data, std::size_t size) = 0;
    virtual void BlockConverted(const std::uint8_t* data, std::size_t size) = 0;
    // A hole of the source, skipped unread: this many zero bytes, which stay zeros converted.
    virtual void Zeros(std::uint64_t count) = 0;
    // The scratch file is whole and is about to be synced; the source is open as sourceFd,
    // described by source. Throwing fails the file with its name untouched; throwing ELeftAsIs
    // leaves it untouched for the reason given, which is no failure.
    virtual void BeforeSync(int /*dirFd*/, const std::string& /*name*/, int /*sourceFd*/, const struct stat& /*source*/) {}
    // The scratch file is whole and on disk, and the source is still the file that was read
    // (open as sourceFd, described by source). An observer that changes the source's links (a
    // link to keep it) sets `source` to its stat once it has: the source is checked against it
    // again at the rename. Throwing fails the file with its name untouched.
    virtual void BeforeReplace(int dirFd, const std::string& name, int sourceFd, struct stat& source) = 0;
    // Every file of the batch was told BeforeReplace; this one's rename comes next. Whatever the
    // rename needs on disk first is made durable here, once for the batch. Throwing fails the
    // file with its name untouched.
    virtual void BeforeRename(const std::string& /*name*/) {}
    // The name now holds the converted content (and a swap folder the original).
    virtual void Replaced(const std::string& name) = 0;
};

}  // namespace glyphmill

// Small helpers over POSIX calls: an owning descriptor and errors that carry errno's message.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace glyphmill {

[[noreturn]] inline void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Reads until `size` bytes or the end of the file, whichever comes first; returns the bytes read.
inline std::size_t ReadUpTo(int fd, void* data, std::size_t size, const char* what = "read") {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, static_cast<char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(what);
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// Writes all `size` bytes.
inline void WriteAll(int fd, const void* data, std::size_t size, const char* what = "write") {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, static_cast<const char*>(data) + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno(what);
        done += static_cast<std::size_t>(n);
    }
}

// Opens a file of the folder to read it, as a conversion, a detection, a preview or an undo does:
// never through a symbolic link, never waiting on a FIFO (nor taking a terminal), and without
// changing its access time where the system lets this user (the owner, or root). These reads are
// no one's use of the file, most come before it is replaced, and the original is kept with the
// time it had; on a journaled file system that change is also a transaction a file.
inline int OpenToRead(int dirFd, const char* name) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = ::openat(dirFd, name, kFlags | O_NOATIME);
    if (fd >= 0 || errno != EPERM)
        return fd;
    return ::openat(dirFd, name, kFlags);
}

class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : fd_(fd) {}
    TFd(const TFd&) = delete;
    TFd(TFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TFd& operator=(const TFd&) = delete;
    TFd& operator=(TFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~TFd() { Reset(); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // A close that reports its error: a delayed write error shows up here.
    void Close(const std::string& what) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0)
            ThrowErrno(what);
    }

private:
    int fd_ = -1;
};

}  // namespace glyphmill

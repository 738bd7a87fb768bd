// Small helpers over POSIX calls: an owning descriptor and errors that carry errno's message.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>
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

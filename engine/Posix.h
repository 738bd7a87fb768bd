// Small helpers over POSIX calls: an owning descriptor and errors that carry errno's message.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>
#include <unistd.h>

namespace glyphmill {

[[noreturn]] inline void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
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

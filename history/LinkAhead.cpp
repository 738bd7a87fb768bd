#include "LinkAhead.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "Posix.h"

namespace glyphmill {

void TLinkAhead::Reset() {
    Stop();
    const std::lock_guard lock(mutex_);
    linked_ = kAllLinked;
}

void TLinkAhead::Start(int dirFd, int runFd, const std::vector<const std::string*>& names, TLinked linked) {
    {
        const std::lock_guard lock(mutex_);
        linked_ = 0;
    }
    stop_ = false;
    thread_ = std::thread([this, folder = TFd(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0)), runFd, names,
                           linked = std::move(linked)]() mutable { Run(folder.Get(), runFd, std::move(names), std::move(linked)); });
}

// A link is made before the file is opened for its conversion, so the conversion sees the file as
// the link left it, and the link is on disk whenever the rename that follows is.
void TLinkAhead::Run(int dirFd, int runFd, std::vector<const std::string*> names, TLinked linked) {
    bool linking = dirFd >= 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (linking && !stop_) {
            const char* name = names[i]->c_str();
            if (::linkat(dirFd, name, runFd, name, 0) == 0) {
                struct stat kept {};
                if (::fstatat(runFd, name, &kept, AT_SYMLINK_NOFOLLOW) == 0)
                    linked(i, kept);
                else
                    ::unlinkat(runFd, name, 0);
            } else if (errno == EXDEV || errno == EOPNOTSUPP || errno == ENOSYS) {
                // No file here can be linked: each is kept by copy as its turn comes. A refusal
                // of one file (EPERM for a file of another user, EMLINK) says nothing of the next.
                linking = false;
            }
        }
        const std::lock_guard lock(mutex_);
        linked_ = i + 1;
        changed_.notify_all();
    }
    const std::lock_guard lock(mutex_);
    linked_ = kAllLinked;
    changed_.notify_all();
}

void TLinkAhead::WaitFor(std::size_t order) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return linked_ == kAllLinked || linked_ > order; });
}

void TLinkAhead::Stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

}  // namespace glyphmill

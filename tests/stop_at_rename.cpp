// Loaded with LD_PRELOAD into the headless driver: stops the process (SIGSTOP) just before its
// first rename, or swap, whose new name is GLYPHMILL_STOP_AT_RENAME, so that a test can act on
// the folder at that very instant (another program's save, another user's link under the name)
// and then let the run go on (SIGCONT). The check the run makes at a rename has been made by then.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>

namespace {

bool gStopped = false;

void StopAt(const char* newName) {
    const char* wanted = std::getenv("GLYPHMILL_STOP_AT_RENAME");
    if (gStopped || wanted == nullptr || std::strcmp(wanted, newName) != 0)
        return;
    gStopped = true;
    ::raise(SIGSTOP);
}

}  // namespace

extern "C" int renameat(int oldDirFd, const char* oldName, int newDirFd, const char* newName) {
    using TRenameat = int (*)(int, const char*, int, const char*);
    static const auto real = reinterpret_cast<TRenameat>(::dlsym(RTLD_NEXT, "renameat"));
    StopAt(newName);
    return real(oldDirFd, oldName, newDirFd, newName);
}

extern "C" int renameat2(int oldDirFd, const char* oldName, int newDirFd, const char* newName, unsigned flags) {
    using TRenameat2 = int (*)(int, const char*, int, const char*, unsigned);
    static const auto real = reinterpret_cast<TRenameat2>(::dlsym(RTLD_NEXT, "renameat2"));
    StopAt(newName);
    return real(oldDirFd, oldName, newDirFd, newName, flags);
}

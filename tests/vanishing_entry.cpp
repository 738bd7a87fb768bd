// Loaded with LD_PRELOAD into the headless driver: makes a folder listing look as it does on a file
// system without entry types (every d_type DT_UNKNOWN), with the entry "vanishing" listed last and
// its file removed just before it is returned, as when another program deletes it between
// readdir and fstatat.
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

dirent gHeld;
bool gHaveHeld = false;

}  // namespace

extern "C" dirent* readdir(DIR* dir) {
    using TReaddir = dirent* (*)(DIR*);
    static const auto real = reinterpret_cast<TReaddir>(::dlsym(RTLD_NEXT, "readdir"));
    for (;;) {
        dirent* entry = real(dir);
        if (entry == nullptr) {
            if (!gHaveHeld)
                return nullptr;
            gHaveHeld = false;
            ::unlinkat(::dirfd(dir), gHeld.d_name, 0);
            return &gHeld;
        }
        entry->d_type = DT_UNKNOWN;
        if (std::strcmp(entry->d_name, "vanishing") != 0)
            return entry;
        // Only the fields up to the name: the entry may be shorter than a whole dirent.
        gHeld.d_ino = entry->d_ino;
        gHeld.d_off = entry->d_off;
        gHeld.d_reclen = entry->d_reclen;
        gHeld.d_type = DT_UNKNOWN;
        std::strcpy(gHeld.d_name, entry->d_name);
        gHaveHeld = true;
    }
}

// The floor a folder run of small files is measured against: what the disk's own work costs when
// a whole folder is made durable at once. For each file of FOLDER: read it, map its bytes through
// the code page table (DOS 866 -> Windows-1251, or back with --win-to-dos) into a scratch file
// beside it, unsynced; then one syncfs for all of them, every rename, and one fsync of the folder.
//   glyphmill_floor [--win-to-dos] FOLDER
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ConvertByte.h"
#include "ConvertOptions.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "glyphmill_floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size, const std::string& name) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("write " + name);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace glyphmill;
    bool back = false;
    int arg = 1;
    if (arg < argc && std::string(argv[arg]) == "--win-to-dos") {
        back = true;
        ++arg;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: glyphmill_floor [--win-to-dos] FOLDER\n");
        return 2;
    }
    TConvertOptions options;
    options.CodePage = back ? cpWinToDos : cpDosToWin;
    std::array<std::uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = ConvertByte(static_cast<std::uint8_t>(b), options);

    const int dirFd = ::open(argv[arg], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        Fail(argv[arg]);
    std::vector<std::string> names;
    DIR* dir = ::fdopendir(::dup(dirFd));
    if (dir == nullptr)
        Fail("read folder");
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_type == DT_REG && entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    ::closedir(dir);

    std::vector<std::uint8_t> buffer(64 * 1024);
    for (const auto& name : names) {
        const int in = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            Fail("open " + name);
        const std::string scratch = ".floor-" + name;
        const int out = ::openat(dirFd, scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0)
            Fail("create " + scratch);
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0)
                Fail("read " + name);
            if (n == 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                buffer[static_cast<std::size_t>(i)] = table[buffer[static_cast<std::size_t>(i)]];
            WriteAll(out, buffer.data(), static_cast<std::size_t>(n), scratch);
        }
        ::close(in);
        if (::close(out) != 0)
            Fail("close " + scratch);
    }
    // Every scratch file durable at once, then the renames, then the folder once.
    if (::syncfs(dirFd) != 0)
        Fail("syncfs");
    for (const auto& name : names)
        if (::renameat(dirFd, (".floor-" + name).c_str(), dirFd, name.c_str()) != 0)
            Fail("rename " + name);
    if (::fsync(dirFd) != 0)
        Fail("fsync folder");
    ::close(dirFd);
    return 0;
}

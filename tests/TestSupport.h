// Shared test helpers: a recording host, a temporary folder and whole-file reads and writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FolderHost.h"

namespace glyphmill::test {

using TBytes = std::vector<std::uint8_t>;

// Records every call as a line ("file 12", "total 25", "message ..."); pumps are counted, and
// onPump lets a test act as the user would while events are pumped.
class TFakeHost : public TFolderHost {
public:
    TConvertOptions options;
    std::string folder;
    std::vector<std::string> log;
    int pumps = 0;
    std::function<void(TFakeHost&)> onPump;

    TConvertOptions CurrentOptions() override { return options; }
    std::string FolderText() override { return folder; }
    void SetFileProgress(int percent) override { log.push_back("file " + std::to_string(percent)); }
    void SetTotalProgress(int percent) override { log.push_back("total " + std::to_string(percent)); }
    void ProcessEvents() override {
        ++pumps;
        if (onPump)
            onPump(*this);
    }
    void ShowMessage(const std::string& text) override { log.push_back("message " + text); }

    std::vector<std::string> Lines(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : log)
            if (line.starts_with(prefix))
                out.push_back(line);
        return out;
    }
    std::vector<std::string> Messages() const { return Lines("message "); }
};

// A fresh folder under the system's temporary folder, removed with everything in it. Also
// restores the current directory, which the folder run changes.
class TTempDir {
public:
    TTempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "glyphmill-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        cwd_ = std::filesystem::current_path();
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    ~TTempDir() {
        std::filesystem::current_path(cwd_);
        std::error_code ec;
        // Give folders their permissions back so that everything can be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    std::filesystem::path cwd_;
};

// The prefix followed by the number, as in "f12". Built by appending: `"f" + std::to_string(i)`
// inserts at the front, and GCC 12 at -O3 takes the inlined copy for an overlapping one
// (a false -Wrestrict warning).
inline std::string NumberedName(const char* prefix, int number) {
    std::string name = prefix;
    name += std::to_string(number);
    return name;
}

// Empty for anything but a regular file (a FIFO would block the read).
inline TBytes ReadBytes(const std::filesystem::path& path) {
    if (!std::filesystem::is_regular_file(path))
        return {};
    std::ifstream in(path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const TBytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline TBytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    TBytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

inline TBytes AllBytes() {
    TBytes bytes(256);
    for (int i = 0; i < 256; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    return bytes;
}

// Names in a folder, hidden ones included.
inline std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline bool RunningAsRoot() { return ::geteuid() == 0; }

// Runs `check` in a child process, as the user nobody when the tests run as root (permissions
// do not stop root). Returns the child's exit status: `check`'s result, or 99 if it could not
// drop its rights.
inline int RunUnprivileged(const std::function<int()>& check) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (RunningAsRoot() && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        ::_exit(check());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// A user a test acts as, known by its ids alone: no account is needed.
struct TTestUser {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;  // the supplementary groups
};

// Takes on `user`'s ids for good, real, effective and saved alike, in a child process of a test
// run as root; false when it could not.
inline bool BecomeUser(const TTestUser& user) {
    return ::setgroups(user.groups.size(), user.groups.data()) == 0 &&
           ::setresgid(user.gid, user.gid, user.gid) == 0 && ::setresuid(user.uid, user.uid, user.uid) == 0;
}

}  // namespace glyphmill::test

// Test helpers for child processes: start a program with its output in a file, wait for it, and
// read what it printed.
#pragma once

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

namespace glyphmill::test {

struct TChild {
    pid_t pid;
};

// Starts argv[0] (a path) with its output going to `output`; `prepare` runs in the child first.
inline TChild Spawn(const std::vector<std::string>& argv, const std::filesystem::path& output,
                    const std::function<void()>& prepare = {}) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0)
            ::_exit(126);
        if (prepare)
            prepare();
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return {pid};
}

// The wait status; with `untraced`, also returns when the child stops.
inline int Wait(TChild child, bool untraced = false) {
    int status = 0;
    while (::waitpid(child.pid, &status, untraced ? WUNTRACED : 0) < 0 && errno == EINTR) {
    }
    return status;
}

inline std::string ReadText(const std::filesystem::path& path) {
    const TBytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace glyphmill::test

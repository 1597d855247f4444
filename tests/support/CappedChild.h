// Runs a piece of a test in a forked child whose address space is capped at what the process
// uses now plus a given number of bytes, so that memory the program should never take ends the
// child (an allocation fails) instead of the machine.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <QString>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tobrik::test {

// The bytes of address space the process has mapped now, or 0 when that cannot be read.
inline std::uint64_t mappedBytes() {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return std::uint64_t(pages) * std::uint64_t(::sysconf(_SC_PAGE_SIZE));
}

// What a capped child ended with: its exit status, or the signal that killed it.
struct ChildEnd {
    bool exited = false;
    int status = -1; // the exit status when exited, else the signal
};

// Runs body in a child capped at mappedBytes() + extra and returns how the child ended; body's
// result is the exit status (at most 255). Exit status 250 means the cap could not be set.
inline ChildEnd runCapped(std::uint64_t extra, const std::function<int()>& body) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        const std::uint64_t now = mappedBytes();
        const rlimit limit{rlim_t(now + extra), rlim_t(now + extra)};
        if (now == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(250);
        int status = 1;
        try {
            status = body();
        } catch (...) {
            status = 251;
        }
        std::fflush(stdout);
        ::_exit(status);
    }
    int status = -1;
    if (::waitpid(child, &status, 0) != child)
        return {};
    if (WIFEXITED(status))
        return {true, WEXITSTATUS(status)};
    return {false, WIFSIGNALED(status) ? WTERMSIG(status) : -1};
}

} // namespace tobrik::test

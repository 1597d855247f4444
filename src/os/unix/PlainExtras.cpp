// A POSIX system with nothing beyond POSIX: every extra answers that it is not there, and the
// file helpers use their plain fallbacks.
#include "SystemExtras.h"

#include <cerrno>
#include <unistd.h>

namespace tobrik::os {
namespace {

int notHere() {
    errno = ENOSYS;
    return -1;
}

} // namespace

bool plainPosix() {
    return true;
}

int openUnnamed(const char*, mode_t) {
    return notHere();
}

int linkByDescriptor(int, const char*) {
    return notHere();
}

int linkThroughProc(int, const char*) {
    return notHere();
}

int renameNoReplace(const char*, const char*) {
    return notHere();
}

ssize_t copyRange(int, int, std::size_t) {
    return notHere();
}

ssize_t sendFile(int, int, std::size_t) {
    return notHere();
}

void adviseSequential(int) {}

void copyExtendedAttributes(const char*, int) {}

int syncData(int fd) {
    return ::fsync(fd);
}

long fileSystemType(int) {
    return 0;
}

bool syncReachesStorage(long) {
    return false; // there is no syncFileSystem: every file is synced on its own
}

int syncFileSystem(int) {
    return notHere();
}

} // namespace tobrik::os

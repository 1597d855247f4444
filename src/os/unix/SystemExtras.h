// What the file helpers use beyond POSIX where a system offers it: files without a name until
// they are complete, a rename that never replaces, copies inside the kernel, extended attributes
// and a sync of a whole file system where that reaches the storage. Each call answers as the system
// call it stands for (0 or a count, or -1 with errno); a system without it answers -1 with ENOSYS,
// and the helpers fall back to plain POSIX: named temporary files, link and unlink, read and write,
// fsync of each file. linux/ implements them for Linux, PlainExtras.cpp for any other POSIX system.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace tobrik::os {

// True where none of the extras is there (the plain POSIX build).
bool plainPosix();

// A file in folder that has no name until linkByDescriptor or linkThroughProc gives it one.
int openUnnamed(const char* folder, mode_t mode);
// Names an unnamed file: by its descriptor alone, or through /proc where that is refused.
int linkByDescriptor(int fd, const char* name);
int linkThroughProc(int fd, const char* name);
// Renames from to to, failing with EEXIST where to exists.
int renameNoReplace(const char* from, const char* to);
// Copies up to max bytes from in to out inside the kernel, from their current offsets.
ssize_t copyRange(int in, int out, std::size_t max);
ssize_t sendFile(int out, int in, std::size_t max);
// The file will be read from start to end.
void adviseSequential(int fd);
// Gives the file open as to the extended attributes of the file at from (ACLs included), and
// takes away an ACL that its folder gave it where from has none. Failing does not fail the write.
void copyExtendedAttributes(const char* from, int to);
// Brings a file's data onto the disk (and what is needed to read it back).
int syncData(int fd);
// The type of the file system fd is on, as the system numbers it (statfs's f_type on Linux), or 0
// where it cannot tell.
long fileSystemType(int fd);
// Whether syncFileSystem on a file system of that type brings every file written there onto its
// storage: then one call at the end of a run does what a sync of every file would. Where it does
// not, or cannot be told, each new file is synced before it takes its name.
bool syncReachesStorage(long type);
// Brings everything written to the file system that fd is on onto the disk, reporting a
// writeback error of any file there since fd was opened.
int syncFileSystem(int fd);

} // namespace tobrik::os

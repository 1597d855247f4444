// A file operation's failure as data: what was being done, to which file or folder, and why. The
// file helpers word nothing; the layer above them makes the user's text (platform/FileErrors.h),
// so that a failure reads the same on every system.
#pragma once

#include <exception>
#include <QString>

namespace tobrik {

// The system's own code for a failure: errno on a POSIX system, a Win32 error code (what
// GetLastError returns) on Windows. systemCodeText (os/System.h) gives the system's words for it.
struct SystemCode {
    int value = 0;
    bool operator==(const SystemCode&) const = default;
};

// What the program itself refuses, with no system call failing.
enum class Refusal {
    None,            // the system's code says why
    NotARegularFile, // a device, a FIFO, a socket or a pipe is never read as a source
    SameFile,        // a copy onto its own source, by any spelling of its path
};

struct FileFailure {
    enum class Action {
        OpenSource,   // opening or reading a source; path is the source
        CreateTarget, // writing a target; path is the target
        SaveToDisk,   // bringing a run's files onto the disk; path is the folder
    };
    Action action = Action::OpenSource;
    QString path;
    SystemCode code; // when refusal is None
    Refusal refusal = Refusal::None;

    bool operator==(const FileFailure&) const = default;
};

// A failure thrown by the file helpers.
class FileError : public std::exception {
  public:
    explicit FileError(FileFailure failure) : failure_(std::move(failure)) {}
    const FileFailure& failure() const { return failure_; }
    const char* what() const noexcept override { return "file operation failed"; }

  private:
    FileFailure failure_;
};

} // namespace tobrik

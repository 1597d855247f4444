// The file helpers' failures as the user reads them, through the one wording the program uses
// (platform/FileErrors.h), for tests that check what the user would see.
#pragma once

#include "os/FileOps.h"
#include "os/System.h"
#include "platform/FileErrors.h"

#include <cerrno>
#include <optional>
#include <QString>
#ifdef _WIN32
#include <windows.h>
#endif

namespace tobrik {

// A copy's failure as the run shows it after the target's name, or nothing when it succeeded.
inline std::optional<QString> copyReason(const QString& source, const QString& target,
                                         WriteBatch* batch = nullptr) {
    if (const std::optional<FileFailure> failure = copyFileReplacing(source, target, batch))
        return failureReason(*failure);
    return std::nullopt;
}

namespace test {

// The kinds of failure the tests bring about for real, each with the code this system gives it.
enum class Fault {
    MissingFile,   // a source that is not there
    MissingFolder, // a target in a folder that is not there
    NoAccess,      // a read-only target
    AFolder,       // a folder where a file is wanted
    NameTaken,     // a new target's name taken by another file meanwhile
    BadName,       // a name the file system refuses ('?' on Windows)
    NameTooLong,   // a name past the file system's limit
    DiskFails,     // the disk reports a failure of its own
};

inline SystemCode codeOf(Fault fault) {
#ifdef _WIN32
    switch (fault) {
    case Fault::MissingFile:
        return {ERROR_FILE_NOT_FOUND};
    case Fault::MissingFolder:
        return {ERROR_PATH_NOT_FOUND};
    case Fault::NoAccess:
    case Fault::AFolder: // what Windows says of a folder opened as a file
        return {ERROR_ACCESS_DENIED};
    case Fault::NameTaken:
        return {ERROR_ALREADY_EXISTS};
    case Fault::BadName:
        return {ERROR_INVALID_NAME};
    case Fault::NameTooLong:
        return {ERROR_FILENAME_EXCED_RANGE};
    case Fault::DiskFails:
        return {ERROR_IO_DEVICE};
    }
#else
    switch (fault) {
    case Fault::MissingFile:
    case Fault::MissingFolder:
        return {ENOENT};
    case Fault::NoAccess:
        return {EACCES};
    case Fault::AFolder:
        return {EISDIR};
    case Fault::NameTaken:
        return {EEXIST};
    case Fault::BadName:
        return {EINVAL};
    case Fault::NameTooLong:
        return {ENAMETOOLONG};
    case Fault::DiskFails:
        return {EIO};
    }
#endif
    return {};
}

// The system's own words for a kind of failure, as the user reads them after the file's name.
inline QString reasonOf(Fault fault) {
    return systemCodeText(codeOf(fault));
}

} // namespace test
} // namespace tobrik

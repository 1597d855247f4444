#include "os/FileOps.h"

#include "os/unix/FileSystemSeam.h"

#include <QDir>
#include <QHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

// The wide Windows calls on the text as QString holds it: names are UTF-16 there, so a path goes
// to CreateFileW and the others unit for unit, unpaired surrogates included. A target is written
// to a temporary file in its folder that the system deletes when its handle closes, for whatever
// reason the process ends, until the file is complete and flushed; the mark is taken off just
// before it takes its name. The writer holds that file open, shared with nobody, from its
// creation until it has the target's name (it is renamed through its own handle), so that the
// clean-up of another run can never take it. Windows has no sync of a whole volume for a user, so
// every new file is flushed before it is named, and a run's end has nothing left to bring to the
// disk.

namespace tobrik {
namespace {

// Closes a handle when it goes out of scope.
class Handle {
  public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    // Closes the handle held so far and takes h; returns 0 or the error of a failed close.
    DWORD reset(HANDLE h = INVALID_HANDLE_VALUE) {
        DWORD err = 0;
        if (h_ != INVALID_HANDLE_VALUE && !::CloseHandle(h_))
            err = ::GetLastError();
        h_ = h;
        return err;
    }

  private:
    HANDLE h_;
};

DWORD lastError() {
    return ::GetLastError();
}

// Why a file cannot be used that is no call's failure: the program's own answers, beside the
// system's codes (whose customer bit, 1 << 29, they carry, so that no code of Windows is one).
constexpr DWORD kNotRegular = 0xE0000001; // a device or a pipe, never read as a source
constexpr DWORD kIsFolder = 0xE0000002;   // reported as what Windows says of a folder opened so

// A failure as it leaves the file helpers.
FileFailure failure(FileFailure::Action action, const QString& path, DWORD err) {
    FileFailure f{action, path, SystemCode{int(err)}, Refusal::None};
    if (err == kNotRegular) {
        f.code = {};
        f.refusal = Refusal::NotARegularFile;
    } else if (err == kIsFolder) {
        f.code = SystemCode{ERROR_ACCESS_DENIED};
    }
    return f;
}

FileFailure sourceFailure(const QString& path, DWORD err) {
    return failure(FileFailure::Action::OpenSource, path, err);
}

FileFailure targetFailure(const QString& path, DWORD err) {
    return failure(FileFailure::Action::CreateTarget, path, err);
}

bool nameTaken(DWORD err) {
    return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS;
}

// Forced conditions for tests; null on the real system. Set only while no write runs.
const FileSystemSeam* g_seam = nullptr;

bool forced(bool FileSystemSeam::*condition) {
    return g_seam != nullptr && g_seam->*condition;
}

// The name a wide call is given, or nothing for a text no file name can hold (a NUL would end
// it early and so name another file). A path longer than the old limit goes with the prefix
// \\?\ (which takes it as it is), so it is first made whole as Windows makes every shorter one
// (GetFullPathNameW: the current folder for a relative one, "." and ".." resolved, the dots and
// blanks that end a name dropped), so that a long path names the file a short one would, never
// one such as "photo." that Explorer can neither open nor delete.
std::optional<std::wstring> nativeName(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    if (name.size() < MAX_PATH - 12 || name.starts_with(L"\\\\?\\"))
        return name;
    std::wstring full(name.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetFullPathNameW(name.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (n == 0)
            return name; // the call that takes it says why
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\"))
        return full; // a device's name, which the prefix would not change
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The target's folder as a prefix of names: empty for a name without a folder.
QString folderPrefix(const QString& target) {
    const qsizetype slash = std::max(target.lastIndexOf(u'/'), target.lastIndexOf(u'\\'));
    return slash < 0 ? QString() : target.left(slash + 1);
}

QString randomName(const QString& prefix) {
    return prefix + QLatin1String(".tobrik-") +
           QString::number(QRandomGenerator::global()->generate64(), 36) + QLatin1String(".tmp");
}

// True for exactly the names randomName gives: ".tobrik-", 1 to 13 base-36 digits, ".tmp".
bool isTemporaryName(const wchar_t* name) {
    static constexpr wchar_t kHead[] = L".tobrik-";
    if (std::wcsncmp(name, kHead, std::size(kHead) - 1) != 0)
        return false;
    const wchar_t* digits = name + std::size(kHead) - 1;
    const wchar_t* p = digits;
    while ((*p >= L'0' && *p <= L'9') || (*p >= L'a' && *p <= L'z'))
        ++p;
    return p > digits && p - digits <= 13 && std::wcscmp(p, L".tmp") == 0;
}

std::uint64_t ticksOf(const FILETIME& t) {
    return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

// Marks the open file for deletion when its last handle closes, or takes the mark off.
bool markForDeletion(HANDLE h, bool deleteIt) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
}

// Removes our temporary files that a run killed between taking a file's deletion mark off and
// naming it left in a folder. A file goes only when all of this holds: its name has exactly our
// shape; it is a file, not a folder or a link; nobody has it open (it is opened now, shared with
// nobody, which fails while its writer, or any other program, holds it); and both its creation
// and its change time are over an hour old. Not the last write time, which a copy sets back to
// its source's; the writer sets neither of the two, and every write, rename or change of its
// marks moves the change time on. It is deleted through the handle it was looked at by, so the
// file removed is the one found so.
void removeStaleTemporaries(const QString& prefix) {
    const std::optional<std::wstring> pattern = nativeName(prefix + QLatin1String(".tobrik-*.tmp"));
    if (!pattern)
        return;
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileW(pattern->c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    const long long clockAhead = g_seam != nullptr ? g_seam->clockAhead : 0;
    const std::int64_t hourAgo =
        std::int64_t(ticksOf(now)) + (clockAhead - 3600) * std::int64_t(10'000'000);
    constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    do {
        if (!isTemporaryName(found.cFileName) || (found.dwFileAttributes & kNotAFile) != 0)
            continue;
        const std::optional<std::wstring> name =
            nativeName(prefix + QString::fromWCharArray(found.cFileName));
        if (!name)
            continue;
        const Handle h(::CreateFileW(name->c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        FILE_BASIC_INFO basic{};
        if (!h.valid() ||
            !::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic) ||
            (basic.FileAttributes & kNotAFile) != 0 || ::GetFileType(h.get()) != FILE_TYPE_DISK ||
            basic.CreationTime.QuadPart >= hourAgo || basic.ChangeTime.QuadPart >= hourAgo)
            continue;
        markForDeletion(h.get(), true);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
}

// What a file is, from its open handle.
struct FileInfo {
    DWORD attributes = 0;
    std::uint64_t volume = 0, index = 0;
    std::int64_t size = 0;
    FILETIME accessed{}, modified{};
};

bool infoOf(HANDLE h, FileInfo& info) {
    BY_HANDLE_FILE_INFORMATION i;
    if (!::GetFileInformationByHandle(h, &i))
        return false;
    info.attributes = i.dwFileAttributes;
    info.volume = i.dwVolumeSerialNumber;
    info.index = (std::uint64_t(i.nFileIndexHigh) << 32) | i.nFileIndexLow;
    info.size = std::int64_t((std::uint64_t(i.nFileSizeHigh) << 32) | i.nFileSizeLow);
    info.accessed = i.ftLastAccessTime;
    info.modified = i.ftLastWriteTime;
    return true;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file to read from and learns what it is; 0, the system's code, kIsFolder or
// kNotRegular. Shared for reading, writing and deleting, so that its owner is never locked out
// while it is copied. Only disk files are read: a folder, a device or a pipe is refused before a
// byte is read, and a pipe nobody serves fails at once instead of waiting.
DWORD openSource(const QString& path, Handle& h, FileInfo& info) {
    const std::optional<std::wstring> name = nativeName(path);
    if (!name)
        return ERROR_INVALID_NAME;
    h.reset(::CreateFileW(name->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.valid()) {
        const DWORD err = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(name->c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return kIsFolder;
        return err;
    }
    if (::GetFileType(h.get()) != FILE_TYPE_DISK)
        return kNotRegular;
    if (!infoOf(h.get(), info))
        return lastError();
    if (info.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return kIsFolder;
    return 0;
}

// The file that a write to path would land in, and why it cannot be written, if it cannot.
struct TargetState {
    QString path;        // the target, with a symbolic link to an existing file resolved
    bool exists = false; // a file is there (what the user set on it is then kept)
    FileInfo info;       // valid when exists
    DWORD refusal = 0;   // the code that a write would fail with (or kIsFolder), or 0
};

// No name in a path may be longer than 255 UTF-16 units on Windows' file systems; said here so
// that every version of Windows (and wine) refuses it with the same reason.
bool nameTooLong(const QString& path) {
    qsizetype start = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == u'/' || path[i] == u'\\') {
            if (i - start > 255)
                return true;
            start = i + 1;
        }
    }
    return false;
}

// True for a name that Windows takes as one of its devices in any folder (CON, NUL, AUX, COM1;
// before Windows 11 also with an extension, as nul.txt): the system's own reading of the path,
// which turns such a name into the device's (\\.\CON), so that every version answers for
// itself. Looked at before anything is opened: writing to NUL "succeeds" and keeps nothing, and
// the console or a port would take the bytes.
bool namesADevice(const std::wstring& name) {
    if (name.rfind(L"\\\\", 0) == 0)
        return false; // \\?\ and \\.\ paths are taken as written, and so is a share's
    wchar_t full[MAX_PATH];
    const DWORD n = ::GetFullPathNameW(name.c_str(), DWORD(std::size(full)), full, nullptr);
    return n > 4 && n < std::size(full) && std::wcsncmp(full, L"\\\\.\\", 4) == 0;
}

TargetState inspectTarget(const QString& target) {
    TargetState t;
    t.path = target;
    const std::optional<std::wstring> name = nativeName(target);
    if (!name) {
        t.refusal = ERROR_INVALID_NAME;
        return t;
    }
    if (nameTooLong(target)) {
        t.refusal = ERROR_FILENAME_EXCED_RANGE;
        return t;
    }
    if (namesADevice(*name)) {
        t.refusal = kNotRegular;
        return t;
    }
    const DWORD attributes = ::GetFileAttributesW(name->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD err = ::GetLastError();
        // Nothing there is the usual case; a name the system refuses fails before any copying.
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
            t.refusal = err;
        return t;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        t.exists = true;
        t.info.attributes = attributes;
        t.refusal = kIsFolder;
        return t;
    }
    // Opened without access to its content, following a link, to learn what file it is.
    Handle h(::CreateFileW(name->c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.valid() || !infoOf(h.get(), t.info)) {
        // A link to nothing is not written through (a typing slip in its target would put a
        // file who knows where) nor replaced.
        t.refusal = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ERROR_FILE_EXISTS : lastError();
        return t;
    }
    t.exists = true;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Write through the link, as writing in place would.
        wchar_t buffer[32768];
        const DWORD n = ::GetFinalPathNameByHandleW(h.get(), buffer, DWORD(std::size(buffer)),
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0 || n >= std::size(buffer)) {
            t.refusal = ERROR_FILE_EXISTS;
            return t;
        }
        t.path = QString::fromWCharArray(buffer, int(n));
    }
    if (t.info.attributes & FILE_ATTRIBUTE_DIRECTORY)
        t.refusal = kIsFolder;
    else if (t.info.attributes & FILE_ATTRIBUTE_READONLY)
        t.refusal = ERROR_ACCESS_DENIED;
    return t;
}

DWORD writeAll(HANDLE h, const char* data, qsizetype size) {
    while (size > 0) {
        const DWORD chunk = DWORD(std::min<qsizetype>(size, qsizetype(1) << 30));
        DWORD written = 0;
        if (!::WriteFile(h, data, chunk, &written, nullptr))
            return lastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        data += written;
        size -= written;
    }
    return 0;
}

DWORD copyContent(HANDLE in, HANDLE out) {
    static constexpr DWORD kChunk = 1024 * 1024;
    QByteArray buffer(qsizetype(kChunk), Qt::Uninitialized);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, buffer.data(), kChunk, &got, nullptr))
            return lastError();
        if (got == 0)
            return 0;
        if (const DWORD err = writeAll(out, buffer.constData(), got))
            return err;
    }
}

// The file a write goes to before it takes the target's name.
struct TempFile {
    Handle h;
    QString path;
    std::wstring name;
    bool marked = false; // the system deletes it when the handle closes
    DWORD error = 0;     // the system's code when it could not be created
};

void createTempBeside(const QString& prefix, TempFile& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp.path = randomName(prefix);
        const std::optional<std::wstring> name = nativeName(temp.path);
        if (!name) {
            temp.error = ERROR_INVALID_NAME;
            break;
        }
        // Shared with nobody until it has the target's name: see removeStaleTemporaries.
        temp.h.reset(::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                                   0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
        if (temp.h.valid()) {
            temp.name = *name;
            // Where the file system cannot mark it, a kill leaves it for the next run's cleanup.
            temp.marked = markForDeletion(temp.h.get(), true);
            temp.error = 0;
            return;
        }
        temp.error = lastError();
        if (!nameTaken(temp.error))
            break;
    }
    temp.path.clear();
}

void syncing(const char* what, const QString& prefix);

// One write's target and what it brings along.
struct Write {
    const TargetState& target;
    QString prefix;                   // the target's folder
    const FileInfo* source = nullptr; // the copied file, whose times the copy keeps
};

// The marks a user sets in a file's properties, which a replacement keeps; read-only is not
// among them, since a read-only target is refused.
constexpr DWORD kUserMarks =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A replacement gets the old file's access list: who may read or change it stays as the user set
// it. Its owner is the writer's, as a new file's is (setting another needs a privilege). Failing
// to keep it does not fail the write, as with the times.
void keepAccessList(HANDLE h, const QString& target) {
    const std::optional<std::wstring> name = nativeName(target);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!name || ::GetNamedSecurityInfoW(name->c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (dacl != nullptr && ::GetSecurityDescriptorControl(sd, &control, &revision)) {
        // A list of its own stays so; otherwise what the folder passes on is taken again.
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                           : UNPROTECTED_DACL_SECURITY_INFORMATION);
        (void)::SetSecurityInfo(h, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    }
    ::LocalFree(sd);
}

// Readies a complete temporary file to take the target's place: a copy gets its source's times,
// the file loses the hidden mark it was made with and takes the marks and access list of the file
// it replaces, and its data reaches the disk before it is named, so that a power cut right after
// leaves the old content or the new, never an empty file.
DWORD ready(HANDLE h, const Write& w) {
    FILE_BASIC_INFO basic{}; // times of 0 are left as they are
    basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
    if (w.target.exists) {
        basic.FileAttributes |= w.target.info.attributes & kUserMarks;
        keepAccessList(h, w.target.path);
    }
    (void)::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    if (w.source != nullptr) {
        // Last, after every change of the content; failing to keep them does not fail the copy.
        (void)::SetFileTime(h, nullptr, &w.source->accessed, &w.source->modified);
    }
    syncing("file", w.prefix);
    if (forced(&FileSystemSeam::syncFails))
        return ERROR_IO_DEVICE;
    return ::FlushFileBuffers(h) ? 0 : lastError();
}

void beforeNaming() {
    if (g_seam != nullptr && g_seam->beforeNaming)
        g_seam->beforeNaming();
}

// A new copy of a read-only source is read-only too, as a POSIX system gives it the source's mode;
// set once it has its name, since until then it must stay deletable. Like the times, failing to
// keep it does not fail the copy; a later copy onto it is refused as onto any read-only file.
void keepReadOnly(const std::wstring& target) {
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        (void)::SetFileAttributesW(target.c_str(), (attributes & ~DWORD(FILE_ATTRIBUTE_NORMAL)) |
                                                       FILE_ATTRIBUTE_READONLY);
}

// Gives the open file the name target, through its own handle: the file named is the one
// written, held until it has its name. Without replace, a file of that name that appeared
// meanwhile makes it fail (ERROR_ALREADY_EXISTS) rather than be replaced unasked; with it, the
// old file is replaced in one step, or not at all.
DWORD rename(HANDLE h, const std::wstring& target, bool replace) {
    // The whole path, as the call wants it: a relative one is taken from the current folder.
    std::wstring full = target;
    if (target.rfind(L"\\\\", 0) != 0) {
        const DWORD need = ::GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
        if (need == 0)
            return lastError();
        full.assign(need, L'\0');
        const DWORD n = ::GetFullPathNameW(target.c_str(), need, full.data(), nullptr);
        if (n == 0 || n >= need)
            return n == 0 ? lastError() : DWORD(ERROR_INVALID_NAME);
        full.resize(n);
    }
    const std::size_t nameBytes = full.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(nameBytes);
    std::memcpy(info->FileName, full.c_str(), nameBytes);
    return ::SetFileInformationByHandle(h, FileRenameInfo, info, DWORD(buffer.size()))
               ? 0
               : lastError();
}

// Why a replacement was refused where Windows says only "access denied": another program has
// the old file open without letting it be deleted (a viewer or an editor), which reads better as
// the system's word for a file in use.
DWORD whyNotReplaced(const std::wstring& target, DWORD error) {
    if (error != ERROR_ACCESS_DENIED)
        return error;
    const Handle h(::CreateFileW(target.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    return !h.valid() && ::GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION
                                                                     : error;
}

// Completes a write into temp (error: how the writing went) and puts it in the target's place.
// On any failure the temporary file is gone and the target is as it was; returns the system's
// code. Nothing else is made on the way: no backup or other file of the system's beside it.
DWORD complete(TempFile& temp, const Write& w, DWORD error) {
    if (error == 0)
        error = ready(temp.h.get(), w);
    const std::optional<std::wstring> target = nativeName(w.target.path);
    if (error == 0 && !target)
        error = ERROR_INVALID_NAME;
    if (error == 0 && temp.marked && !markForDeletion(temp.h.get(), false))
        error = lastError();
    else if (error == 0)
        temp.marked = false;
    if (error == 0) {
        beforeNaming();
        error = rename(temp.h.get(), *target, w.target.exists);
        if (w.target.exists)
            error = whyNotReplaced(*target, error);
    }
    if (error != 0) {
        if (!temp.marked)
            markForDeletion(temp.h.get(), true);
        temp.h.reset();
        ::DeleteFileW(temp.name.c_str()); // where it could not be marked
        return error;
    }
    // Named: a failure to close now takes nothing back.
    (void)temp.h.reset();
    if (!w.target.exists && w.source != nullptr && (w.source->attributes & FILE_ATTRIBUTE_READONLY))
        keepReadOnly(*target);
    return 0;
}

// How a folder is named in a message: as the user wrote it, without the final separator.
QString shownFolder(const QString& prefix) {
    if (prefix.isEmpty())
        return QStringLiteral(".");
    return prefix.size() > 1 ? prefix.chopped(1) : prefix;
}

void syncing(const char* what, const QString& prefix) {
    if (g_seam != nullptr && g_seam->syncing)
        g_seam->syncing(what, shownFolder(prefix));
}

} // namespace

struct WriteBatch::State {
    // Folders written into: each is cleared of stale temporary files before its first write.
    QHash<QString, bool> folders;

    // The run's last look at a source: open for the copy that follows.
    QString sourcePath;
    Handle source;
    FileInfo sourceInfo;
    DWORD sourceError = 0; // why it cannot be read, or 0
    bool sourceLooked = false;
    // The run's last look at a target that was not there.
    QString targetPath;
    TargetState target;
    bool targetLooked = false;

    void dropSource() {
        source.reset();
        sourceLooked = false;
    }
    void forgetLooks() {
        dropSource();
        targetLooked = false;
    }
    bool takeSource(const QString& path, Handle& h, FileInfo& info, DWORD& error) {
        const bool match = sourceLooked && path == sourcePath;
        sourceLooked = false;
        if (!match) {
            source.reset();
            return false;
        }
        h.reset(source.release());
        info = sourceInfo;
        error = sourceError;
        return true;
    }
    TargetState targetOf(const QString& path) {
        const bool match = targetLooked && path == targetPath;
        targetLooked = false;
        return match ? std::move(target) : inspectTarget(path);
    }
    void entering(const QString& prefix) {
        if (folders.contains(prefix))
            return;
        folders.insert(prefix, true);
        removeStaleTemporaries(prefix);
    }
};

WriteBatch::State& stateOf(WriteBatch& batch) {
    return *batch.state_;
}

struct SourceFile::Native {
    Handle h;
};

SourceFile::SourceFile(const QString& path) : path_(path), native_(std::make_unique<Native>()) {
    FileInfo info;
    if (const DWORD err = openSource(path, native_->h, info))
        throw FileError(sourceFailure(path, err));
    size_ = info.size;
}

SourceFile::~SourceFile() = default;

// Reads no further than the size the file had when opened: ReadFile checks the whole buffer it is
// given, and a caller's buffer may end where the file does.
std::int64_t SourceFile::readAt(std::int64_t offset, void* out, std::size_t n) const noexcept {
    if (offset < 0 || offset >= size_)
        return 0;
    n = std::size_t(std::min<std::int64_t>(
        std::int64_t(std::min<std::size_t>(n, std::size_t(INT64_MAX))), size_ - offset));
    const HANDLE h = native_->h.get();
    auto* to = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t at = std::uint64_t(offset) + done;
        OVERLAPPED where{};
        where.Offset = DWORD(at);
        where.OffsetHigh = DWORD(at >> 32);
        const DWORD chunk = DWORD(std::min<std::size_t>(n - done, std::size_t(1) << 30));
        DWORD got = 0;
        if (!::ReadFile(h, to + done, chunk, &got, &where)) {
            const DWORD err = ::GetLastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            lastFailure_.store(int(err), std::memory_order_relaxed);
            return -1;
        }
        done += got;
        // A disk file reads short only at its end; asking again there would only find the end
        // (which wine answers with an error, not with a read of 0 bytes).
        if (got < chunk)
            break;
    }
    if (g_seam != nullptr && g_seam->read)
        g_seam->read(std::int64_t(done));
    return std::int64_t(done);
}

void SourceFile::throwReadError() const {
    throw FileError(sourceFailure(path_, DWORD(lastFailure_.load(std::memory_order_relaxed))));
}

bool fileExists(const QString& path) {
    const std::optional<std::wstring> name = nativeName(path);
    if (!name)
        return false;
    const DWORD attributes = ::GetFileAttributesW(name->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool folderExists(const QString& path) {
    const std::optional<std::wstring> name = nativeName(path);
    if (!name)
        return false;
    const DWORD attributes = ::GetFileAttributesW(name->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

QStringList filesInFolder(const QString& folder) {
    QStringList files;
    const QString prefix = folder.endsWith(u'/') || folder.endsWith(u'\\') ? folder : folder + u'/';
    const std::optional<std::wstring> pattern = nativeName(prefix + u'*');
    if (folder.isEmpty() || !pattern)
        return files;
    WIN32_FIND_DATAW found;
    const HANDLE find = ::FindFirstFileW(pattern->c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return files;
    do {
        if (found.cFileName[0] == L'.' || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            continue;
        const QString path = prefix + QString::fromWCharArray(found.cFileName);
        // A link is followed to what it names; only a disk file is listed.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            Handle h;
            FileInfo info;
            if (openSource(path, h, info) != 0)
                continue;
        }
        files << path;
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return files;
}

// The identity of Windows files: the volume's serial number and the file's index (a replacement
// is another file), its size and last write time, and the change time, which moves with any
// rewrite in place and which no program sets back.
FileStamp fileStamp(const QString& path) {
    FileStamp s;
    const std::optional<std::wstring> name = nativeName(path);
    if (!name)
        return s;
    Handle h(::CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FileInfo info;
    if (!h.valid() || !infoOf(h.get(), info))
        return s;
    FILE_BASIC_INFO basic{};
    (void)::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic);
    s.exists = true;
    s.marks = {info.volume, info.index, std::uint64_t(info.size), ticksOf(info.modified),
               std::uint64_t(basic.ChangeTime.QuadPart)};
    return s;
}

WriteBatch::WriteBatch() : state_(std::make_unique<State>()) {}

WriteBatch::~WriteBatch() = default;

bool WriteBatch::sourceExists(const QString& path) {
    State& s = *state_;
    s.forgetLooks();
    s.sourcePath = path;
    s.sourceLooked = true;
    s.sourceError = openSource(path, s.source, s.sourceInfo);
    if (s.sourceError == 0 || s.sourceError == kNotRegular)
        return true;
    if (s.sourceError == kIsFolder || s.sourceError == ERROR_INVALID_NAME)
        return false;
    // Not opened (no access, say): whether there is a file to report as missing.
    return fileExists(path);
}

bool WriteBatch::targetExists(const QString& path) {
    State& s = *state_;
    s.targetLooked = false;
    TargetState target = inspectTarget(path);
    const bool exists = target.exists && !(target.info.attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!exists) {
        s.targetPath = path;
        s.target = std::move(target);
        s.targetLooked = true;
    }
    return exists;
}

// Each file was flushed before it got its name; what is left is the looks of the run.
void WriteBatch::finish() {
    state_->folders.clear();
    state_->forgetLooks();
}

void writeFileReplacing(const QString& path, const QByteArray& data, WriteBatch* batch) {
    auto fail = [&](DWORD err) { return FileError(targetFailure(path, err)); };
    std::optional<WriteBatch> own; // made only without a batch: a run calls this once an item
    WriteBatch::State& writes = stateOf(batch ? *batch : own.emplace());
    writes.dropSource(); // the scaler read the source itself
    const TargetState target = writes.targetOf(path);
    if (target.refusal != 0)
        throw fail(target.refusal);
    const QString prefix = folderPrefix(target.path);
    writes.entering(prefix);
    const Write w{target, prefix};
    TempFile temp;
    createTempBeside(prefix, temp);
    if (!temp.h.valid())
        throw fail(temp.error);
    if (const DWORD error =
            complete(temp, w, writeAll(temp.h.get(), data.constData(), data.size())))
        throw fail(error);
}

std::optional<FileFailure> copyFileReplacing(const QString& source, const QString& target,
                                             WriteBatch* batch) {
    std::optional<WriteBatch> own; // made only without a batch: a run calls this once an item
    WriteBatch::State& writes = stateOf(batch ? *batch : own.emplace());
    Handle in;
    FileInfo info;
    DWORD err;
    if (!writes.takeSource(source, in, info, err))
        err = openSource(source, in, info);
    if (err != 0)
        return sourceFailure(source, err);

    const TargetState to = writes.targetOf(target);
    if (to.exists && to.info.volume == info.volume && to.info.index == info.index)
        return FileFailure{FileFailure::Action::CreateTarget, target, {}, Refusal::SameFile};
    if (to.refusal != 0)
        return targetFailure(target, to.refusal);

    const QString prefix = folderPrefix(to.path);
    writes.entering(prefix);
    const Write w{to, prefix, &info};
    TempFile temp;
    createTempBeside(prefix, temp);
    if (!temp.h.valid())
        return targetFailure(target, temp.error);
    if (const DWORD error = complete(temp, w, copyContent(in.get(), temp.h.get())))
        return targetFailure(target, error);
    return std::nullopt;
}

void setFileSystemSeam(const FileSystemSeam* seam) {
    g_seam = seam;
}

} // namespace tobrik

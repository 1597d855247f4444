// Drives the batch run headless for bench/batch/run.sh, which times `cp` beside it.
//
//   batch_bench make-files <dir> <count> <bytes>  count files f00000.dat... of distinct content
//   batch_bench make-file <path> <bytes>          one file of pseudo-random content
//   batch_bench run <source-dir> <target-dir>     copies every file of source-dir into
//                                                 target-dir under its own name; prints the
//                                                 seconds the run took
//   batch_bench scale <source-dir> <target-dir> <width> <workers>
//                                                 the same run with resizing on, proportional
//                                                 to the width, on that many workers (0: one
//                                                 per core)
//
// The run answers the first overwrite question with Ignore, so later targets are replaced
// without asking, and fails (exit 1) unless it ends with the success message.
#include "batch/BatchRun.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

using namespace tobrik;

class HeadlessDesktop : public Desktop {
  public:
    QStringList messages;
    int questions = 0;

    void information(const QString& text) override { messages << text; }
    Answer warningQuestion(const QString&) override {
        return questions++ == 0 ? Answer::Ignore : Answer::Yes;
    }
    QString inputPrompt(const QString&, const QString&, const QString& defaultText) override {
        return defaultText;
    }
    void errorBox(const QString& text) override { messages << text; }
    std::optional<QStringList> openFiles(const QString&) override { return std::nullopt; }
    std::optional<QString> selectDirectory(const QString&) override { return std::nullopt; }
    void openDocument(const QString&) override {}
};

[[noreturn]] void die(const char* what) {
    std::perror(what);
    std::exit(2);
}

// xorshift: fast, and no two blocks of a file or two files alike.
struct Noise {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    void fill(QByteArray& buffer) {
        auto* words = reinterpret_cast<std::uint64_t*>(buffer.data());
        for (qsizetype i = 0; i < buffer.size() / 8; ++i)
            words[i] = next();
    }
};

void writeFile(const QByteArray& path, qint64 bytes, Noise& noise) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        die(path.constData());
    QByteArray buffer(qsizetype(std::min<qint64>(bytes, 4 << 20) + 7) / 8 * 8, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0;) {
        noise.fill(buffer);
        const qint64 chunk = std::min<qint64>(left, buffer.size());
        if (::write(fd, buffer.constData(), size_t(chunk)) != chunk)
            die(path.constData());
        left -= chunk;
    }
    ::close(fd);
}

// Every file of a folder, by name, as full paths: the list the user would have built.
QStringList filesIn(const QString& folder) {
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        die("opendir");
    QStringList names;
    while (const dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.')
            names << QFile::decodeName(e->d_name);
    ::closedir(dir);
    names.sort();
    for (QString& name : names)
        name.prepend(folder + u'/');
    return names;
}

// width empty: plain copies.
int run(const QString& from, const QString& to, const QString& width = {}, int workers = 0) {
    BatchJob job;
    job.sources = filesIn(from);
    // The own-name mask: every target keeps its source's file name.
    job.pattern = to + u'/' + QString(51, u'?') + QStringLiteral(".?");
    job.separator = u'/';
    job.resize = !width.isEmpty();
    job.settings = {ResizeMode::ProportionalWidth, width, {}};
    HeadlessDesktop desktop;
    FileTransfer transfer;
    RunControl control;
    control.workers = workers;
    // What the window's progress costs: the item noted under a lock.
    std::mutex mutex;
    int at = 0;
    QString source;
    control.itemStarts = [&](int n, int, const QString& s) {
        std::lock_guard lock(mutex);
        at = n;
        source = s;
    };

    const auto start = std::chrono::steady_clock::now();
    RunBatch(job, desktop, transfer, &control);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    if (desktop.messages != QStringList{"Операция успешно завершена!"}) {
        std::fprintf(stderr, "run did not succeed: %s\n", qPrintable(desktop.messages.join(u'\n')));
        return 1;
    }
    std::printf("%.6f\n", took.count());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray command = argc > 1 ? argv[1] : "";
    Noise noise{0x9E3779B97F4A7C15ull};
    if (command == "make-files" && argc == 5) {
        const QByteArray dir = argv[2];
        const int count = std::atoi(argv[3]);
        const qint64 bytes = std::atoll(argv[4]);
        for (int i = 0; i < count; ++i)
            writeFile(dir + "/f" + QByteArray::number(i).rightJustified(5, '0') + ".dat", bytes,
                      noise);
        return 0;
    }
    if (command == "make-file" && argc == 4) {
        writeFile(argv[2], std::atoll(argv[3]), noise);
        return 0;
    }
    if (command == "run" && argc == 4)
        return run(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
    if (command == "scale" && argc == 6)
        return run(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]),
                   QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr, "usage: batch_bench make-files DIR COUNT BYTES | make-file PATH BYTES |"
                         " run SOURCE-DIR TARGET-DIR | scale SOURCE-DIR TARGET-DIR WIDTH"
                         " WORKERS\n");
    return 2;
}

// A run's limits on real files: its memory, however many workers scale ahead, and how soon
// Cancel ends the item under way.
#include "batch/BatchRun.h"
#include "imaging/MemoryLimit.h"
#include "platform/Error.h"

#ifndef _WIN32
#include "CappedChild.h"
#endif
#include "BuildConfig.h"
#include "FakeDesktop.h"
#include "HostileFiles.h"
#include "TestFiles.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <future>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <thread>

namespace tobrik {
namespace {

using namespace std::chrono_literals;

#ifndef _WIN32
// What the capped run below needs, POSIX only.
// A progressive greyscale JPEG of a few hundred bytes.
QByteArray smallProgressiveJpeg() {
    QImage image(16, 16, QImage::Format_Grayscale8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.scanLine(y)[x] = uchar(x * 16 ^ y * 9);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    EXPECT_NE(jpeg.indexOf(QByteArray("\xFF\xC2", 2)), -1) << "not progressive";
    return jpeg;
}

QSize sizeOf(const QString& path) {
    return QImageReader(path).size();
}

// The resident memory of the process now.
std::uint64_t residentBytes() {
    long pages[2] = {0, 0};
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages[0], &pages[1]) != 2)
            pages[1] = 0;
        std::fclose(statm);
    }
    return std::uint64_t(pages[1]) * std::uint64_t(::sysconf(_SC_PAGE_SIZE));
}
#endif

#ifndef _WIN32
// A capped address space and the resident peak are POSIX's (setrlimit, getrusage).
// Four copies of a tiny progressive JPEG declaring 15500 × 15500: libjpeg must hold 0.48 GB of
// coefficients for each, so two fit the program's limit (at most 1 GiB) at once, and four would
// not fit the cap. Four workers scale ahead in a child whose address space is capped at what it
// maps now, the limit and room for the workers' stacks and heaps: every item is scaled, none
// fails for memory, the child lives, and its resident memory grows by no more than the limit.
TEST(RunLimits, HugeDeclaredImagesOnFourWorkersStayWithinTheOneBudget) {
    if (test::build::addressSanitizer)
        GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit a capped address space";
    const std::uint64_t limit = imaging::memoryLimit();
    const int side = 15500;
    const QByteArray hostile = test::withDeclaredSize(smallProgressiveJpeg(), side, side);
    if (std::uint64_t(side) * side * 2 * 2 > limit)
        GTEST_SKIP() << "two items are over this machine's limit";
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("src");
    QDir(dir.path()).mkpath("out");
    BatchJob job;
    for (int i = 0; i < 4; ++i) {
        job.sources << dir.filePath(QString("src/h%1.jpg").arg(i));
        test::put(job.sources.back(), hostile);
    }
    job.pattern = dir.filePath("out/*.jpg");
    job.resize = true;
    job.settings = {ResizeMode::ProportionalWidth, QStringLiteral("16"), {}};
    job.separator = u'/';
    const QString peakFile = dir.filePath("peak");
    const test::ChildEnd end = test::runCapped(limit + (std::uint64_t(512) << 20), [&] {
        const std::uint64_t idle = residentBytes();
        test::FakeDesktop desktop;
        FileTransfer transfer;
        RunControl control;
        control.workers = 4;
        int status = 0;
        try {
            RunBatch(job, desktop, transfer, &control);
        } catch (const Error& e) {
            std::fprintf(stderr, "run failed: %s\n", qPrintable(e.message()));
            status = 1;
        }
        if (desktop.texts("information") != QStringList{"Операция успешно завершена!"})
            status |= 2;
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const std::uint64_t peak = std::uint64_t(usage.ru_maxrss) << 10;
        if (peak > idle + limit + (std::uint64_t(64) << 20))
            status |= 4;
        test::put(peakFile, QByteArray::number(qulonglong(peak >> 20)) + " MiB peak resident, " +
                                QByteArray::number(qulonglong(idle >> 20)) + " MiB before the run");
        return status;
    });
    ASSERT_TRUE(end.exited) << "killed by signal " << end.status;
    EXPECT_EQ(end.status, 0) << "1: an item failed, 2: the run did not end with its success, "
                                "4: more than the limit resident";
    std::printf("[ measured ] %s\n", test::get(peakFile).constData());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sizeOf(dir.filePath(QString("out/%1.jpg").arg(i))), QSize(16, 16)) << i;
}

#endif

// Cancel during one long item: a 60000 × 60000 new image, scaled on the run's thread or by a
// worker ahead. Cancel comes once the item's work has begun; the item stops, its target keeps
// what it held, nothing else appears, and the run says it wrote nothing.
TEST(RunLimits, CancelEndsTheItemUnderWay) {
    for (const int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        QTemporaryDir dir;
        QImage picture(4, 4, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(dir.filePath("a.bmp"), "BMP"));
        test::put(dir.filePath("a.out"), "the old target");
        BatchJob job;
        job.sources = {dir.filePath("a.bmp"), dir.filePath("a.bmp")};
        job.pattern = dir.filePath("?.out");
        job.resize = true;
        job.settings = {ResizeMode::Both, QStringLiteral("60000"), QStringLiteral("60000")};
        job.separator = u'/';
        test::FakeDesktop desktop;
        desktop.answers = {Desktop::Answer::Yes, Desktop::Answer::Yes};
        FileTransfer transfer;
        RunControl control;
        control.workers = workers;
        std::promise<void> started;
        control.itemStarts = [&](int n, int, const QString&) {
            if (n == 0)
                started.set_value();
        };
        auto run =
            std::async(std::launch::async, [&] { RunBatch(job, desktop, transfer, &control); });
        started.get_future().wait();
        // Well into the item: its memory reserved, so its decoding begun, and the run not over.
        const imaging::MemoryPool& pool = imaging::MemoryPool::program();
        while (pool.inUse() == 0 && run.wait_for(0s) != std::future_status::ready)
            std::this_thread::yield();
        ASSERT_EQ(run.wait_for(0s), std::future_status::timeout) << "the item was not long";
        control.cancel.request_stop();
        run.get();
        EXPECT_EQ(test::get(dir.filePath("a.out")), "the old target");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"a.bmp", "a.out"}));
        EXPECT_EQ(desktop.texts("information"),
                  QStringList{"Операция остановлена. Записано файлов: 0 из 2, остальные не "
                              "записаны."});
        EXPECT_EQ(imaging::MemoryPool::program().inUse(), 0u) << "released when stopped";
    }
}

// Item 0 waits at the replace question while the workers finish it and the items after it: the
// streams they made are held until written, and each is counted in the program's pool until then
// (the wait ends only when the pool holds exactly their bytes). Then every item is written as
// scaling it alone gives, and the pool is empty again.
TEST(RunLimits, StreamsFinishedAheadCountInThePoolUntilWritten) {
    QTemporaryDir dir;
    BatchJob job;
    job.settings = {ResizeMode::ProportionalWidth, QStringLiteral("40"), {}};
    std::vector<QByteArray> expected;
    std::uint64_t streams = 0;
    for (int i = 0; i < 4; ++i) {
        QImage picture(64 + 16 * i, 48 + 12 * i, QImage::Format_RGB888);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgb(x * 3 + i * 40, y * 5, (x ^ y) * 4));
        job.sources << dir.filePath(QString("p%1.jpg").arg(i));
        ASSERT_TRUE(picture.save(job.sources.back(), "JPEG"));
        expected.push_back(ScaleImageFile(job.sources.back(), job.settings).value_or(""));
        ASSERT_FALSE(expected.back().isEmpty());
        streams += std::uint64_t(expected.back().size());
    }
    test::put(dir.filePath("0.out"), "the old target");
    job.pattern = dir.filePath("*.out");
    job.resize = true;
    job.separator = u'/';
    test::FakeDesktop desktop;
    desktop.answers = {Desktop::Answer::Yes};
    const imaging::MemoryPool& pool = imaging::MemoryPool::program();
    ASSERT_EQ(pool.inUse(), 0u);
    desktop.whileShown = [&](const test::FakeDesktop::Shown& box) {
        if (box.kind != "warning")
            return;
        while (pool.inUse() != streams) // every item finished ahead, each holding its stream
            std::this_thread::yield();
    };
    FileTransfer transfer;
    RunControl control;
    control.workers = 4;
    RunBatch(job, desktop, transfer, &control);
    EXPECT_EQ(desktop.texts("information"), QStringList{"Операция успешно завершена!"});
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(test::get(dir.filePath(QString("%1.out").arg(i))) == expected[std::size_t(i)])
            << i;
    EXPECT_EQ(pool.inUse(), 0u) << "released once written";
}

} // namespace
} // namespace tobrik

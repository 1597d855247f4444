// The preview's refusals, its decoding through the resizer's decoders, and the fit rule.
#include "imaging/Preview.h"
#include "BmpVariants.h"
#include "HostileFiles.h"
#include "ImageTestSupport.h"
#include "imaging/JpegCodec.h"
#include "imaging/MemoryLimit.h"
#include "platform/Error.h"
#include "WholeFileCodecs.h"
#ifdef _WIN32
#include "ForcedSystem.h"
#endif

#include <cstdio>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <stop_token>

namespace tobrik {
namespace {

const QString kOnlyJpegAndBmp =
    QStringLiteral("Предпросмотр доступен только для файлов JPEG и BMP!");
const QString kNotAvailable = QStringLiteral("Файл не доступен!");

class PreviewTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString put(const QString& name, const QByteArray& data) {
        EXPECT_TRUE(test::writeAll(dir.filePath(name), data));
        return dir.filePath(name);
    }
    QString errorOf(const QString& path) {
        try {
            loadPreview(path);
        } catch (const Error& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }
};

TEST_F(PreviewTest, NamesThatDoNotEndInJpegOrBmpAreRefused) {
    for (const char* name : {"a.jpe", "a.gif", "a.png", "a.tif", "bmp", "jpg", "a.txt"}) {
        const PreviewOutcome p = loadPreview(put(name, "x"));
        EXPECT_FALSE(p.picture.has_value()) << name;
        EXPECT_EQ(p.notice, kOnlyJpegAndBmp) << name;
    }
    const PreviewOutcome p = loadPreview("abc"); // shorter than four: compared whole
    EXPECT_FALSE(p.picture.has_value());
    EXPECT_EQ(p.notice, kOnlyJpegAndBmp);
}

TEST_F(PreviewTest, AMissingFileOrAFolderIsNotAvailable) {
    for (const char* name : {"gone.jpg", "GONE.JPG", "gone.Jpeg", "gone.BMP"}) {
        const PreviewOutcome p = loadPreview(dir.filePath(name));
        EXPECT_FALSE(p.picture.has_value());
        EXPECT_EQ(p.notice, kNotAvailable) << name;
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.jpg"));
    const PreviewOutcome p = loadPreview(dir.filePath("folder.jpg"));
    EXPECT_FALSE(p.picture.has_value());
    EXPECT_EQ(p.notice, kNotAvailable);
}

TEST_F(PreviewTest, TheExtensionChoosesTheDecoder) {
    const QByteArray bmp = test::makeBmp(test::recipeWithValues(24, 6, 4));
    // passes the four-character test, but the extension is no picture kind
    EXPECT_EQ(errorOf(put("photo.xjpeg", bmp)), "Unknown picture file extension (.xjpeg)");
    EXPECT_EQ(errorOf(put("photojpeg", bmp)), "Unknown picture file extension (.)");
    ASSERT_TRUE(QDir(dir.path()).mkdir("a.b"));
    EXPECT_EQ(errorOf(put("a.b/xjpeg", bmp)), "Unknown picture file extension (.)");
    EXPECT_EQ(errorOf(put("photo.XJPEG", bmp)), "Unknown picture file extension (.XJPEG)");
    // a JPEG name holding a bitmap, and the other way round
    EXPECT_EQ(errorOf(put("bitmap.jpg", bmp)), "JPEG error #53");
    const QByteArray jpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(40, '\0');
    EXPECT_EQ(errorOf(put("jpeg.BMP", jpeg)), "Bitmap image is not valid");
}

TEST_F(PreviewTest, ABitmapIsShownWithItsOwnPixels) {
    for (const test::BmpVariant& v : test::bmpVariants()) {
        if (v.name != "b4_h12_bottomup" && v.name != "rle8_h40" && v.name != "b16_565_h56" &&
            v.name != "b32_10bit_masks")
            continue;
        const auto image = loadPreview(put("v.bmp", test::makeBmp(v.recipe))).picture;
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->size(), QSize(v.recipe.width, v.recipe.height));
        for (int y = 0; y < image->height(); ++y)
            for (int x = 0; x < image->width(); ++x) {
                const QRgb c = image->pixel(x, y);
                EXPECT_EQ((test::Rgb{std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)),
                                     std::uint8_t(qBlue(c))}),
                          v.expected.at(x, y))
                    << v.name;
            }
    }
}

TEST_F(PreviewTest, AnEmptyBitmapIsAPictureWithoutPixels) {
    const auto image = loadPreview(put("empty.bmp", QByteArray())).picture;
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->isNull());
}

TEST_F(PreviewTest, AJpegIsShownAsTheReferenceDecoderDecodesIt) {
    const test::ReferenceTools tools;
    const auto jpeg = tools.encode(test::ppm(test::patternPicture(50, 25)), {"-progressive"});
    ASSERT_TRUE(jpeg);
    const auto image = loadPreview(put("p.Jpeg", *jpeg)).picture;
    ASSERT_TRUE(image.has_value());
    const auto reference = tools.decode(*jpeg);
    ASSERT_TRUE(reference);
    ASSERT_EQ(image->size(), QSize(50, 25));
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 50; ++x) {
            const QRgb c = image->pixel(x, y);
            ASSERT_EQ(
                (test::Rgb{std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))}),
                reference->at(x, y));
        }
}

// A picture so thin that the fit truncates a side to nothing still loads and replaces the old
// one, shown at that size; it is no picture the system cannot hold.
TEST_F(PreviewTest, APictureFittedToNoPixelOnOneSideStillLoads) {
    const test::ReferenceTools tools;
    const QString tall = put("tall.bmp", test::makeBmp(test::recipeWithValues(24, 1, 1000)));
    const auto wide = tools.encode(test::ppm(test::patternPicture(1000, 1)), {});
    ASSERT_TRUE(wide);
    const struct {
        QString path;
        QSize shown, image;
    } cases[] = {{tall, QSize(0, 177), QSize(1, 177)},
                 {put("wide.jpg", *wide), QSize(217, 0), QSize(217, 1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(errorOf(c.path), "(no error)");
        const PreviewPicture p = loadPreviewPicture(c.path);
        EXPECT_EQ(p.shown, c.shown);
        EXPECT_EQ(p.image.size(), c.image);
    }
}

// Only what the pane can show is decoded: a larger picture comes at the size it is shown.
TEST_F(PreviewTest, APictureLargerThanThePaneComesAtTheSizeItIsShown) {
    const test::ReferenceTools tools;
    const QByteArray bmp = test::makeBmp(test::recipeWithValues(24, 400, 100));
    EXPECT_EQ(loadPreview(put("wide.bmp", bmp)).picture.value_or(QImage()).size(), QSize(217, 54));
    const auto jpeg = tools.encode(test::ppm(test::patternPicture(1000, 800)), {"-progressive"});
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(loadPreview(put("photo.jpg", *jpeg)).picture.value_or(QImage()).size(),
              QSize(217, 173));
    // some hundred bytes declaring 65500 × 65500 are refused before any decoding
    const auto tiny = tools.encode(test::ppm(test::patternPicture(16, 16)), {});
    ASSERT_TRUE(tiny);
    EXPECT_EQ(errorOf(put("huge.jpg", test::withDeclaredSize(*tiny, 65500, 65500))),
              "Out of system resources");
    // and so is a picture the call's own limit cannot hold
    try {
        loadPreview(put("photo2.jpg", *jpeg), 100000);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Out of system resources");
    }
}

#ifndef _WIN32
// What this thread has read from files so far, by the kernel's count.
std::uint64_t bytesReadByThisThread() {
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toULongLong();
    return 0;
}
#endif

// Files that declare far more than they hold: a sparse file of 1.6 GB, a two-colour bitmap of
// 200000 × 65535 whose pixels are all index 0, is shown from the rows the pane needs, within a
// few megabytes of memory and of reading; JPEGs of a few hundred bytes declaring 18900 × 18900
// end long before their image and are refused with libjpeg's "premature end" code before any
// decoding (decoded, they would be drawn grey, not refused).
TEST_F(PreviewTest, HugeDeclaredPicturesCostOnlyWhatThePaneShows) {
    const test::ReferenceTools tools;
    const QString bitmap =
        put("huge.bmp",
            test::bmpHeaders(200000, 65535, 1, 0, QByteArray("\0\0\0\0\xFF\xFF\xFF\0", 8), 40, 62));
    ASSERT_TRUE(QFile(bitmap).resize(62 + qint64(25000) * 65535)); // ftruncate: no block written
    const auto tiny = [&](const QStringList& args) {
        return test::withDeclaredSize(
            tools.encode(test::ppm(test::patternPicture(16, 16)), args).value_or(QByteArray()),
            18900, 18900);
    };
    const QString progressive = put("progressive.jpg", tiny({"-progressive", "-grayscale"}));
    const QString baseline = put("baseline.jpg", tiny({"-grayscale"}));
    const auto size = [](const QString& path) { return std::uint64_t(QFileInfo(path).size()); };
#ifdef _WIN32
    // Under wine the kernel's count of a thread's reads holds wine's own talk with its server:
    // the file layer counts what the preview reads of its files.
    std::uint64_t readSoFar = 0;
    FileSystemSeam seam;
    seam.read = [&](std::int64_t bytes) { readSoFar += std::uint64_t(bytes); };
    const test::ForcedSystem forced(seam);
    const auto bytesRead = [&] { return readSoFar; };
#else
    ASSERT_NE(bytesReadByThisThread(), 0u) << "the kernel keeps no count of reads here";
    const auto bytesRead = bytesReadByThisThread;
#endif
    constexpr std::uint64_t kMiB = 1 << 20;
    struct Case {
        QString path;
        QString outcome;           // the picture's size, or the error
        std::uint64_t memoryLimit; // what the preview may hold
        std::uint64_t mayRead;     // what it may read of the file
    };
    // The pane samples 142 rows of 25000 bytes of the bitmap; a JPEG is read for its header and
    // once more to its end by the guard (with room).
    for (const Case& c :
         {Case{bitmap, "217x71", 16 * kMiB, 8 * kMiB},
          Case{progressive, "JPEG error #120", imaging::memoryLimit(), 3 * size(progressive)},
          Case{baseline, "JPEG error #120", imaging::memoryLimit(), 3 * size(baseline)}}) {
        const std::uint64_t before = bytesRead();
        QString outcome;
        try {
            const QImage picture = loadPreview(c.path, c.memoryLimit).picture.value_or(QImage());
            outcome = QString("%1x%2").arg(picture.width()).arg(picture.height());
        } catch (const Error& e) {
            outcome = e.message();
        }
        const std::uint64_t read = bytesRead() - before;
        std::printf("[ measured ] preview of %s: %llu bytes read\n",
                    qPrintable(QFileInfo(c.path).fileName()),
                    static_cast<unsigned long long>(read));
        EXPECT_LE(read, c.mayRead) << c.path.toStdString();
        EXPECT_EQ(outcome, c.outcome) << c.path.toStdString();
    }
    // a short file of a size that is decoded whole still shows as far as it goes
    const QByteArray photo =
        tools.encode(test::ppm(test::patternPicture(2000, 1500)), {"-progressive"}).value_or("");
    const QString cut = put("cut.jpg", photo.left(photo.size() / 3));
    EXPECT_EQ(loadPreview(cut).picture.value_or(QImage()).size(), QSize(217, 162));
}

// The guard counts the coded data before the end of the image, not the file's length: the same
// tiny progressive JPEG declaring 18900 × 18900, padded after its end with 700 KB of zeros or
// carrying them in a comment, is refused as the bare one is, on every click. A real picture of
// as many blocks is shown, padded or not.
TEST_F(PreviewTest, PaddingDoesNotMakeAHugeDeclaredJpegLookWhole) {
    const test::ReferenceTools tools;
    const QByteArray tiny = test::withDeclaredSize(
        tools.encode(test::ppm(test::patternPicture(16, 16)), {"-progressive", "-grayscale"})
            .value_or(QByteArray()),
        18900, 18900);
    ASSERT_FALSE(tiny.isEmpty());
    const QByteArray zeros(700 * 1024, '\0');
    QByteArray commented = tiny;
    for (int i = 0; i < 11; ++i) // comments of 64 KB, before the frame
        commented.insert(2, QByteArray("\xFF\xFE\xFF\xFF", 4) + QByteArray(65533, '\0'));
    for (const QByteArray& data : {tiny + zeros, commented}) {
        const QString path = put("padded.jpg", data);
        for (int click = 0; click < 2; ++click)
            EXPECT_EQ(errorOf(path), "JPEG error #120");
    }
    // 3400 × 3400 in colour: more blocks than are decoded unasked, in a stream of a few bytes each
    const QByteArray flat =
        imaging::encodeJpegRows(
            3400, 3400,
            [](void* row, int) noexcept { return static_cast<const std::uint8_t*>(row); },
            std::vector<std::uint8_t>(3400 * 3, 0x80).data())
            .toByteArray();
    ASSERT_GT(imaging::readJpegHeader(flat).blocks, std::uint64_t(1) << 18);
    for (const QByteArray& data : {flat, flat + zeros}) {
        const auto picture = loadPreview(put("flat.jpg", data)).picture;
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(picture->size(), QSize(177, 177));
        EXPECT_EQ(picture->pixel(88, 88), qRgb(0x80, 0x80, 0x80));
    }
}

// A progressive stream that repeats a scan is decoded as far as a hundred scans, and refused
// with the codec's error from the hundred and first: each scan is another pass over every block.
TEST_F(PreviewTest, AJpegOfMoreThanAHundredScansIsRefused) {
    const test::ReferenceTools tools;
    const auto jpeg = tools.encode(test::ppm(test::patternPicture(64, 48)), {"-progressive"});
    ASSERT_TRUE(jpeg);
    struct Case {
        int scans;
        QString outcome;
    };
    for (const Case& c : {Case{10, "64x48"}, Case{100, "64x48"}, Case{101, "JPEG error #115"},
                          Case{300, "JPEG error #115"}}) {
        const QByteArray repeated = test::withScans(*jpeg, c.scans);
        ASSERT_FALSE(repeated.isEmpty()) << c.scans;
        const QString path = put("scans.jpg", repeated);
        QString outcome;
        try {
            const QImage image = loadPreviewPicture(path).image;
            outcome = QString("%1x%2").arg(image.width()).arg(image.height());
        } catch (const Error& e) {
            outcome = e.message();
        }
        EXPECT_EQ(outcome, c.outcome) << c.scans << " scans";
    }
    // a decoder without the bound reads the same file to its end
    EXPECT_EQ(imaging::decodeJpegImage(test::withScans(*jpeg, 300)).size(), QSize(64, 48));
}

// The picture comes at the device pixels its fitted size covers on the screen, and the fitted
// size itself is the pane's, in the window's pixels, whatever the scale factor; a picture
// smaller than that comes at its own size and is enlarged when drawn.
TEST_F(PreviewTest, ThePictureComesAtTheScreensOwnPixels) {
    const test::ReferenceTools tools;
    const auto jpeg = tools.encode(test::ppm(test::patternPicture(1000, 800)), {});
    const auto small = tools.encode(test::ppm(test::patternPicture(50, 25)), {});
    ASSERT_TRUE(jpeg && small);
    const QString paths[] = {put("photo.jpg", *jpeg), put("small.jpg", *small),
                             put("wide.bmp", test::makeBmp(test::recipeWithValues(24, 400, 100)))};
    struct Case {
        qreal ratio;
        QSize photo, small, wide;
    };
    for (const Case& c :
         {Case{1, {217, 173}, {50, 25}, {217, 54}}, Case{1.5, {326, 260}, {50, 25}, {326, 81}},
          Case{2, {434, 346}, {50, 25}, {400, 100}}}) {
        const PreviewPicture photo = loadPreviewPicture(paths[0], c.ratio);
        EXPECT_EQ(photo.image.size(), c.photo) << c.ratio;
        EXPECT_EQ(photo.shown, QSize(217, 173)) << c.ratio;
        const PreviewPicture little = loadPreviewPicture(paths[1], c.ratio);
        EXPECT_EQ(little.image.size(), c.small) << c.ratio;
        EXPECT_EQ(little.shown, QSize(217, 108)) << c.ratio;
        const PreviewPicture wide = loadPreviewPicture(paths[2], c.ratio);
        EXPECT_EQ(wide.image.size(), c.wide) << c.ratio << " (at most its own size)";
        EXPECT_EQ(wide.shown, QSize(217, 54)) << c.ratio;
    }
}

// A run-length bitmap is expanded only at the pixels the fitted size samples: it comes at the
// device size, every pixel its nearest source pixel.
TEST_F(PreviewTest, ARunLengthBitmapIsSampledAtTheSizeItIsDrawnAt) {
    for (const auto compression : {test::BiRle8, test::BiRle4}) {
        test::BmpRecipe recipe =
            test::recipeWithValues(compression == test::BiRle8 ? 8 : 4, 900, 300, 7);
        recipe.compression = compression;
        const test::Picture source = test::expectedPicture(recipe);
        const QString path = put("rle.bmp", test::makeBmp(recipe));
        for (const qreal ratio : {1.0, 1.5, 2.0}) {
            const PreviewPicture p = loadPreviewPicture(path, ratio);
            const QSize device = previewDeviceSize(QSize(217, 72), ratio);
            ASSERT_EQ(p.image.size(), device) << ratio;
            EXPECT_EQ(p.shown, QSize(217, 72));
            for (int y = 0; y < device.height(); ++y)
                for (int x = 0; x < device.width(); ++x) {
                    const QRgb c = p.image.pixel(x, y);
                    ASSERT_EQ((test::Rgb{std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)),
                                         std::uint8_t(qBlue(c))}),
                              source.at(x * 900 / device.width(), y * 300 / device.height()))
                        << ratio << " at " << x << "," << y;
                }
        }
    }
}

TEST_F(PreviewTest, AStoppedLoadEndsWithoutAPicture) {
    const test::ReferenceTools tools;
    const auto jpeg = tools.encode(test::ppm(test::patternPicture(300, 200)), {"-progressive"});
    ASSERT_TRUE(jpeg);
    const QString path = put("p.jpg", *jpeg);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(loadPreviewPicture(path, 1, imaging::StopRequest(stop.get_token())),
                 imaging::Stopped);
    EXPECT_EQ(loadPreviewPicture(path, 1).image.size(), QSize(217, 144));
}

struct DeviceFit {
    QSize shown;
    qreal ratio;
    QSize device;
};
class PreviewDeviceFit : public ::testing::TestWithParam<DeviceFit> {};

TEST_P(PreviewDeviceFit, CoversTheFittedSizeInDevicePixels) {
    EXPECT_EQ(previewDeviceSize(GetParam().shown, GetParam().ratio), GetParam().device);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreviewDeviceFit,
    ::testing::Values(DeviceFit{{217, 54}, 1, {217, 54}}, DeviceFit{{217, 54}, 1.5, {326, 81}},
                      DeviceFit{{217, 54}, 2, {434, 108}}, DeviceFit{{189, 177}, 1.5, {284, 266}},
                      DeviceFit{{44, 177}, 1.25, {55, 222}}, DeviceFit{{217, 0}, 2, {434, 0}}));

// A stream whose first scan of the DC values has far less than a bit for each block is refused
// before any decoding, however long its other scans are: 700 KB of zeros inside the last scan of
// the tiny progressive JPEG declaring 18900 x 18900. The same zeros inside its first scan are
// coded data enough for every block, and that file is decoded (its cost bounded by the scans
// and the stop). A real progressive picture of as many blocks as the guard looks at is shown.
TEST_F(PreviewTest, ZerosInALaterScanDoNotMakeUpForAShortFirstScan) {
    using imaging::jpegFirstScansCoverTheirBlocks;
    const test::ReferenceTools tools;
    const QByteArray tiny = test::withDeclaredSize(
        tools.encode(test::ppm(test::patternPicture(8, 8)), {"-progressive", "-grayscale"})
            .value_or(QByteArray()),
        18900, 18900);
    ASSERT_TRUE(tiny.endsWith("\xFF\xD9"));
    const QByteArray zeros(700 * 1024, '\0');
    const QByteArray inLastScan = tiny.left(tiny.size() - 2) + zeros + tiny.right(2);
    EXPECT_EQ(errorOf(put("inscan.jpg", inLastScan)), "JPEG error #120");
    const qsizetype sos = tiny.indexOf("\xFF\xDA");
    ASSERT_GT(sos, 0);
    const qsizetype data =
        sos + 2 + (qsizetype(std::uint8_t(tiny[sos + 2])) << 8 | std::uint8_t(tiny[sos + 3]));
    const QByteArray inFirstScan = tiny.left(data) + zeros + tiny.mid(data);
    EXPECT_FALSE(jpegFirstScansCoverTheirBlocks(MemorySource(inLastScan)));
    EXPECT_TRUE(jpegFirstScansCoverTheirBlocks(MemorySource(inFirstScan)));

    QByteArray flat("P6\n3400 3400\n255\n");
    flat += QByteArray(3400 * 3400 * 3, char(0x80));
    const auto progressive = tools.encode(flat, {"-progressive"});
    ASSERT_TRUE(progressive);
    ASSERT_GT(imaging::readJpegHeader(*progressive).blocks, std::uint64_t(1) << 18);
    const auto picture = loadPreview(put("flat.jpg", *progressive)).picture;
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->size(), QSize(177, 177));
    EXPECT_EQ(picture->pixel(88, 88), qRgb(0x80, 0x80, 0x80));
}

struct Fit {
    QSize picture, shown;
};
class PreviewFit : public ::testing::TestWithParam<Fit> {};

TEST_P(PreviewFit, FitsThePaneFromItsTopLeftCorner) {
    EXPECT_EQ(previewFitSize(GetParam().picture), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Table, PreviewFit,
                         ::testing::Values(Fit{{400, 100}, {217, 54}}, Fit{{100, 400}, {44, 177}},
                                           Fit{{50, 25}, {217, 108}}, Fit{{300, 280}, {189, 177}},
                                           Fit{{100, 100}, {177, 177}}, Fit{{217, 177}, {217, 177}},
                                           Fit{{1, 1}, {177, 177}}, Fit{{6000, 4000}, {217, 144}},
                                           Fit{{1000, 1}, {217, 0}}, Fit{{0, 0}, {0, 0}}));

} // namespace
} // namespace tobrik

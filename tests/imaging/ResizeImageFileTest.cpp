// The resizer on real files: what it writes, byte for byte against the reference tools, and what
// it refuses, with the target left as it was.
#include "imaging/ResizeImageFile.h"
#include "BmpVariants.h"
#include "BuildConfig.h"
#ifndef _WIN32
#include "CappedChild.h"
#endif
#include "FileFailures.h"
#include "HostileFiles.h"
#include "ImageTestSupport.h"
#include "platform/Error.h"
#include "ResizeToFile.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <stop_token>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tobrik {
namespace {

using test::Picture;
using test::Rgb;

class ResizeImageFileTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    test::ReferenceTools tools;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString put(const QString& name, const QByteArray& data) const {
        EXPECT_TRUE(test::writeAll(path(name), data));
        return path(name);
    }
    // A JPEG made by the reference encoder from a picture.
    QByteArray jpegOf(const Picture& p, const QStringList& args = {}) const {
        const auto out = tools.encode(test::ppm(p), args);
        EXPECT_TRUE(out);
        return out.value_or(QByteArray());
    }
    static ResizeSettings width(const QString& w) {
        return {ResizeMode::ProportionalWidth, w, QString()};
    }
    static ResizeSettings height(const QString& h) {
        return {ResizeMode::ProportionalHeight, QString(), h};
    }
    static ResizeSettings both(const QString& w, const QString& h) {
        return {ResizeMode::Both, w, h};
    }
    // The error text of one call, or "(no error)".
    static QString errorOf(const QString& source, const QString& target, const ResizeSettings& s) {
        try {
            ResizeImageFile(source, target, s);
        } catch (const Error& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }
    // One failing call, twice: without a target (none appears) and over an old one (kept).
    void expectRefused(const QString& source, const ResizeSettings& s, const QString& expected,
                       const char* label) const {
        EXPECT_EQ(errorOf(source, path("new.jpg"), s), expected) << label;
        EXPECT_FALSE(QFileInfo::exists(path("new.jpg"))) << label;
        test::writeAll(path("old.jpg"), "the user's photo");
        EXPECT_EQ(errorOf(source, path("old.jpg"), s), expected) << label;
        EXPECT_EQ(test::readAll(path("old.jpg")), "the user's photo") << label;
        QFile::remove(path("old.jpg"));
    }
    // Only the expected files are in the folder: no temporary file is left behind.
    void expectFolderHolds(QStringList names) const {
        QStringList entries =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        entries.sort();
        names.sort();
        EXPECT_EQ(entries, names);
    }
};

// The picture nearest-neighbour scaling must give: floor(i × source / new) in each direction.
Picture sampled(const Picture& source, int w, int h) {
    Picture out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.at(x, y) = source.at(int(std::int64_t(x) * source.width / w),
                                     int(std::int64_t(y) * source.height / h));
    return out;
}

std::pair<int, int> jpegSize(const QByteArray& jpeg) {
    for (const auto& s : test::parseJpegLayout(jpeg).segments)
        if (s.marker == 0xC0) {
            const auto* b = reinterpret_cast<const std::uint8_t*>(s.body.constData());
            return {b[3] << 8 | b[4], b[1] << 8 | b[2]};
        }
    return {-1, -1};
}

// ---- byte for byte --------------------------------------------------------------------------

TEST_F(ResizeImageFileTest, SameSizeJpegEqualsTheReferenceToolsByteForByte) {
    const Picture p = test::patternPicture(75, 51, 7);
    const std::vector<QStringList> kinds = {{},
                                            {"-sample", "1x1", "-quality", "95"},
                                            {"-progressive"},
                                            {"-grayscale"},
                                            {"-restart", "1", "-optimize"},
                                            {"-arithmetic"}};
    for (const QStringList& args : kinds) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const QByteArray jpeg = jpegOf(p, args);
        const QString source = put("source.jpg", jpeg);
        ResizeImageFile(source, path("out.jpg"), width("75"));
        // djpeg -dct float of the source (as three channels), then cjpeg at quality 90
        const auto decoded = tools.decode(jpeg);
        ASSERT_TRUE(decoded);
        const auto expected = tools.encode90(test::ppm(*decoded));
        ASSERT_TRUE(expected);
        EXPECT_TRUE(test::fileHolds(path("out.jpg"), expected));
        if (args.isEmpty()) { // also the literal pipeline: djpeg -dct float -ppm | cjpeg
            const auto pnm = tools.decodePnm(jpeg);
            ASSERT_TRUE(pnm);
            EXPECT_TRUE(test::fileHolds(path("out.jpg"), tools.encode90(*pnm)));
        }
    }
}

TEST_F(ResizeImageFileTest, AGreyscaleJpegGivesAThreeComponentJpeg) {
    const QString source = put("grey.jpg", jpegOf(test::patternPicture(20, 10), {"-grayscale"}));
    ResizeImageFile(source, path("out.jpg"), width("20"));
    int frames = 0;
    for (const auto& s : test::parseJpegLayout(test::readAll(path("out.jpg"))).segments) {
        if (s.marker == 0xC0) {
            EXPECT_EQ(int(s.body[5]), 3) << "components";
            ++frames;
        }
    }
    EXPECT_EQ(frames, 1);
}

TEST_F(ResizeImageFileTest, SameSizeBmpEqualsTheReferenceEncoderOfTheBitmapItself) {
    for (int bits : {24, 32, 8}) {
        test::BmpRecipe s = test::recipeWithValues(bits, 45, 31, unsigned(bits));
        if (bits == 8) // a colour table that cjpeg keeps in colour
            s.palette = test::testPalette(256);
        const QByteArray bmp = test::makeBmp(s);
        const QString source = put("source.bmp", bmp);
        ResizeImageFile(source, path("out.jpg"), width("45"));
        const auto expected = tools.encode90(bmp);
        ASSERT_TRUE(expected) << bits;
        EXPECT_TRUE(test::fileHolds(path("out.jpg"), expected)) << bits << " bits";
        // the pixels were not passed through a JPEG compression on the way
        EXPECT_TRUE(
            test::fileHolds(path("out.jpg"), tools.encode90(test::ppm(test::expectedPicture(s)))));
    }
}

class ResizeBmpVariant : public ::testing::TestWithParam<test::BmpVariant> {};

// Every variant, through the whole resizer, gives exactly the reference encoding of its picture.
TEST_P(ResizeBmpVariant, SameSizeEqualsTheReferenceEncodingOfItsPicture) {
    const test::ReferenceTools tools;
    QTemporaryDir dir;
    const test::BmpVariant& v = GetParam();
    const QString source = dir.filePath("v.BMP");
    ASSERT_TRUE(test::writeAll(source, test::makeBmp(v.recipe)));
    ResizeImageFile(source, dir.filePath("out.bmp"),
                    {ResizeMode::ProportionalWidth, QString::number(v.recipe.width), QString()});
    const auto expected = tools.encode90(test::ppm(v.expected));
    ASSERT_TRUE(expected);
    EXPECT_TRUE(test::fileHolds(dir.filePath("out.bmp"), expected));
}

INSTANTIATE_TEST_SUITE_P(Variants, ResizeBmpVariant, ::testing::ValuesIn(test::bmpVariants()),
                         [](const auto& info) { return info.param.name; });

// ---- scaling -------------------------------------------------------------------------------

TEST_F(ResizeImageFileTest, EnlargingRepeatsEveryPixelInBlocksOfThree) {
    test::BmpRecipe s = test::recipeWithValues(24, 100, 100, 3);
    const Picture picture = test::expectedPicture(s);
    const QString source = put("square.bmp", test::makeBmp(s));
    ResizeImageFile(source, path("out.jpg"), width("300"));
    Picture blocks(300, 300);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            blocks.at(x, y) = picture.at(x / 3, y / 3);
    EXPECT_TRUE(test::fileHolds(path("out.jpg"), tools.encode90(test::ppm(blocks))));
}

TEST_F(ResizeImageFileTest, ShrinkingAndStretchingKeepWholeRowsAndColumns) {
    const QByteArray jpeg = jpegOf(test::patternPicture(123, 77, 5), {"-quality", "85"});
    const Picture decoded = tools.decode(jpeg).value_or(Picture());
    const QString source = put("p.jpeg", jpeg);
    struct Case {
        ResizeSettings settings;
        int w, h;
    };
    for (const Case& c : {Case{width("40"), 40, 25}, Case{height("30"), 47, 30},
                          Case{both("200", "20"), 200, 20}, Case{both("7", "150"), 7, 150}}) {
        ResizeImageFile(source, path("out.jpg"), c.settings);
        EXPECT_TRUE(
            test::fileHolds(path("out.jpg"), tools.encode90(test::ppm(sampled(decoded, c.w, c.h)))))
            << c.w << "x" << c.h;
    }
}

TEST_F(ResizeImageFileTest, BitmapsSampledFromTheirBytesKeepWholeRowsAndColumns) {
    for (int kind : {16, 24, 32, 8, 4, 1, -8, -4}) { // negative: run-length coded
        const int bits = std::abs(kind);
        test::BmpRecipe s = test::recipeWithValues(bits, 123, 77, unsigned(bits));
        s.topDown = bits == 32;
        if (kind < 0)
            s.compression = kind == -8 ? test::BiRle8 : test::BiRle4;
        if (bits == 1) // the AND rule's own test is below; sampling alone when enlarging
            continue;
        const Picture picture = test::expectedPicture(s);
        const QString source = put("p.bmp", test::makeBmp(s));
        for (QSize size : {QSize(40, 25), QSize(200, 20), QSize(7, 150), QSize(246, 154)}) {
            ResizeImageFile(source, path("out.jpg"),
                            both(QString::number(size.width()), QString::number(size.height())));
            EXPECT_TRUE(test::fileHolds(
                path("out.jpg"),
                tools.encode90(test::ppm(sampled(picture, size.width(), size.height())))))
                << bits << " bits, " << size.width() << "x" << size.height();
        }
    }
}

TEST_F(ResizeImageFileTest, ShrinkingATwoColourBitmapKeepsAOnePixelBlackLine) {
    test::BmpRecipe s;
    s.width = 30;
    s.height = 30;
    s.bits = 1;
    s.palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    s.values.assign(900, 1);
    for (int i = 0; i < 30; ++i) {
        s.values[std::size_t(i * 30 + 7)] = 0;  // a vertical line at x = 7
        s.values[std::size_t(11 * 30 + i)] = 0; // a horizontal one at y = 11
    }
    ResizeImageFile(put("lines.bmp", test::makeBmp(s)), path("out.jpg"), width("10"));
    Picture expected(10, 10, Rgb{255, 255, 255});
    for (int i = 0; i < 10; ++i)
        expected.at(2, i) = expected.at(i, 3) = Rgb{0, 0, 0};
    EXPECT_TRUE(test::fileHolds(path("out.jpg"), tools.encode90(test::ppm(expected))));

    // The same lines in a 24-bit bitmap fall between the sampled columns and rows.
    test::BmpRecipe rgb = s;
    rgb.bits = 24;
    rgb.palette.clear();
    for (auto& v : rgb.values)
        v = v ? 0xFFFFFF : 0;
    ResizeImageFile(put("lines24.bmp", test::makeBmp(rgb)), path("out24.jpg"), width("10"));
    EXPECT_TRUE(test::fileHolds(path("out24.jpg"),
                                tools.encode90(test::ppm(Picture(10, 10, Rgb{255, 255, 255})))));
}

TEST_F(ResizeImageFileTest, TheSizeRulesDecideTheOutputsDimensions) {
    const QString source = put("p.bmp", test::makeBmp(test::recipeWithValues(24, 300, 200)));
    struct Case {
        ResizeSettings settings;
        int w, h;
    };
    for (const Case& c : {Case{width("100"), 100, 66}, Case{height("100"), 150, 100},
                          Case{both("100", "100"), 100, 100}, Case{width("  640"), 640, 426},
                          Case{width("+640"), 640, 426}, Case{width("0640"), 640, 426},
                          Case{width("$280"), 640, 426}, Case{width("0x280"), 640, 426},
                          Case{{ResizeMode::ProportionalWidth, "100", "rubbish"}, 100, 66}}) {
        ResizeImageFile(source, path("out.jpg"), c.settings);
        EXPECT_EQ(jpegSize(test::readAll(path("out.jpg"))), std::make_pair(c.w, c.h))
            << c.settings.width.toStdString();
    }
}

TEST_F(ResizeImageFileTest, ASizeOfZeroWritesAnEmptyFile) {
    const QString wide = put("wide.bmp", test::makeBmp(test::recipeWithValues(24, 1000, 3)));
    ResizeImageFile(wide, path("a.jpg"), width("100")); // 100 × 0
    EXPECT_TRUE(QFileInfo(path("a.jpg")).exists());
    EXPECT_EQ(QFileInfo(path("a.jpg")).size(), 0);

    for (const ResizeSettings& s :
         {width("0"), both("0", "-5"), both("-5", "0"), both("0", "0"), width("-1")}) {
        QFile::remove(path("b.jpg"));
        const QString source = put("tall.bmp", test::makeBmp(test::recipeWithValues(24, 300, 2)));
        ResizeImageFile(source, path("b.jpg"), s); // -1 wide gives (-1 × 2) div 300 = 0 high
        EXPECT_EQ(QFileInfo(path("b.jpg")).size(), 0) << s.width.toStdString();
        EXPECT_TRUE(QFileInfo(path("b.jpg")).exists());
    }
}

TEST_F(ResizeImageFileTest, AnEmptyBitmapWithBothSizesGivesAWhiteImage) {
    ResizeImageFile(put("empty.bmp", QByteArray()), path("out.jpg"), both("8", "5"));
    EXPECT_TRUE(test::fileHolds(path("out.jpg"),
                                tools.encode90(test::ppm(Picture(8, 5, Rgb{255, 255, 255})))));
}

TEST_F(ResizeImageFileTest, OnlyJpegAndBmpNamesAreScaled) {
    const QByteArray bmp = test::makeBmp(test::recipeWithValues(24, 4, 4));
    for (const char* name : {"IMG_01.JPG", "x.jpeg", "a.Jpeg", "SCAN.BMP", "xjpeg"}) {
        const QString source = put(name, bmp);
        QFile::remove(source);
        // kind by name alone: a missing JPEG or BMP is opened (and fails)
        EXPECT_TRUE(errorOf(source, path("t"), width("2")).startsWith("Cannot open file")) << name;
    }
    for (const char* name : {"x.png", "x.jpe", "x.gif", "x.tif", "abc", "bmp", "x.bmpx"}) {
        // nothing is read: the source need not even exist; nothing is written
        EXPECT_EQ(errorOf(path(name), path("t.jpg"), width("abc")), "(no error)") << name;
        EXPECT_FALSE(QFileInfo::exists(path("t.jpg")));
    }
    expectFolderHolds({});
}

TEST_F(ResizeImageFileTest, ABmpSourceGivesJpegDataUnderABmpName) {
    const QString source = put("page.BMP", test::makeBmp(test::recipeWithValues(8, 10, 10)));
    ResizeImageFile(source, path("out.BMP"), width("5"));
    EXPECT_TRUE(test::readAll(path("out.BMP")).startsWith("\xFF\xD8\xFF\xE0"));
}

TEST_F(ResizeImageFileTest, TheTargetMayBeTheSourceItself) {
    const QString bmp = put("self.bmp", test::makeBmp(test::recipeWithValues(24, 40, 20)));
    ResizeImageFile(bmp, bmp, width("10"));
    EXPECT_EQ(jpegSize(test::readAll(bmp)), std::make_pair(10, 5));
    expectFolderHolds({"self.bmp"});
}

TEST_F(ResizeImageFileTest, AJpegCutShortInItsDataStillSucceeds) {
    const QByteArray jpeg = jpegOf(test::patternPicture(64, 64));
    const QString source = put("cut.jpg", jpeg.left(jpeg.size() / 2));
    EXPECT_EQ(errorOf(source, path("out.jpg"), width("32")), "(no error)");
    EXPECT_EQ(jpegSize(test::readAll(path("out.jpg"))), std::make_pair(32, 32));
}

// ---- failures -------------------------------------------------------------------------------

// A source file, the settings, and the error text the call gives ("(no error)": none).
struct Case {
    const char* name;
    QByteArray content;
    ResizeSettings settings;
    QString error;
};

// A JPEG whose header reads but whose data cannot be decoded: its quantisation table is gone.
QByteArray jpegWithoutQuantTables(const QByteArray& jpeg) {
    QByteArray out = jpeg;
    for (qsizetype at = out.indexOf(QByteArray("\xFF\xDB", 2)); at >= 0;
         at = out.indexOf(QByteArray("\xFF\xDB", 2))) {
        const int length = std::uint8_t(out[at + 2]) << 8 | std::uint8_t(out[at + 3]);
        out.remove(at, 2 + length);
    }
    return out;
}

TEST_F(ResizeImageFileTest, EveryFailureLeavesTheTargetAsItWas) {
    const QByteArray good = test::makeBmp(test::recipeWithValues(24, 30, 20));
    QByteArray frameless = good; // a bitmap with two planes
    frameless[26] = 2;
    QByteArray tooWide; // a JPEG more than 65500 pixels wide
    {
        ResizeImageFile(put("g.bmp", good), path("g.jpg"), width("30"));
        tooWide = test::readAll(path("g.jpg"));
        const qsizetype sof = tooWide.indexOf(QByteArray("\xFF\xC0", 2)) + 4;
        tooWide[sof + 3] = char(0xFF);
        tooWide[sof + 4] = char(0xFF);
        QFile::remove(path("g.bmp"));
        QFile::remove(path("g.jpg"));
    }
    QByteArray twelveBits = tooWide;
    {
        const qsizetype sof = twelveBits.indexOf(QByteArray("\xFF\xC0", 2)) + 4;
        twelveBits[sof + 3] = 0;
        twelveBits[sof + 4] = 30;
        twelveBits[sof] = 12;
    }
    const std::vector<Case> cases = {
        {"bmpdata.jpg", good, width("10"), "JPEG error #53"},
        {"jpegdata.bmp", tooWide, width("10"), "Bitmap image is not valid"},
        {"wide.jpg", tooWide, width("10"), "JPEG error #41"},
        {"deep.jpg", twelveBits, width("10"), "JPEG error #15"},
        {"empty.jpg", QByteArray(), both("10", "10"), "JPEG error #42"},
        {"empty2.jpg", QByteArray(), both("0", "10"), "JPEG error #42"}, // decoded even for 0
        {"planes.bmp", frameless, width("10"), "Bitmap image is not valid"},
        {"short.bmp", good.left(10), width("10"), "Stream read error"},
        {"shorttable.bmp", test::makeBmp(test::recipeWithValues(8, 5, 5)).left(300), width("10"),
         "Stream read error"},
        {"text.bmp", good, width("abc"), "'abc' is not a valid integer value"},
        {"text2.bmp", good, both("abc", "xyz"), "'abc' is not a valid integer value"},
        {"text3.bmp", good, width("640 "), "'640 ' is not a valid integer value"},
        {"text4.bmp", good, height(""), "'' is not a valid integer value"},
        {"negative.bmp", good, width("-640"), "Out of system resources"},
        {"negative2.bmp", good, both("-5", "5"), "Out of system resources"},
        {"enormous.bmp", good, width("2000000000"), "JPEG error #41"}, // no JPEG is so large
        {"toowide.bmp", good, both("65501", "1"), "JPEG error #41"},
        {"toohigh.bmp", test::makeBmp(test::recipeWithValues(8, 5, 5)), both("1", "65501"),
         "JPEG error #41"},
        {"empty.bmp", QByteArray(), width("10"),
         QStringLiteral("Изображение \"%1\" не имеет размера: ширина или высота равна нулю, "
                        "пропорции не определены!")},
        {"empty3.jpg", QByteArray(), height("10"),
         QStringLiteral("Изображение \"%1\" не имеет размера: ширина или высота равна нулю, "
                        "пропорции не определены!")},
        {"huge.bmp", good, height("2000000000"), // 3 000 000 000 wide
         QStringLiteral("Размер нового изображения слишком велик!")},
    };
    for (const Case& c : cases) {
        const QString source = put(c.name, c.content);
        expectRefused(source, c.settings, c.error.contains("%1") ? c.error.arg(source) : c.error,
                      c.name);
        QFile::remove(source);
    }
    expectFolderHolds({});
}

// Files made to hurt: tiny headers declaring huge, negative or overflowing sizes, and files cut
// short at every header boundary. Each gives its error, writes nothing and keeps the old target.
TEST_F(ResizeImageFileTest, HostileBitmapsAreRefusedWithTheirError) {
    const QString invalid = QStringLiteral("Bitmap image is not valid");
    const QString readError = QStringLiteral("Stream read error");
    const QString noSize = QStringLiteral("Изображение \"%1\" не имеет размера: ширина или высота "
                                          "равна нулю, пропорции не определены!");
    const std::int32_t big = 2147483647;
    const QByteArray good = test::makeBmp(test::recipeWithValues(8, 5, 5)); // 1024-byte table
    const qsizetype lastRowEnd = 54 + 1024 + 4 * 8 + 5;
    std::vector<Case> cases = {
        // 54 bytes: the row size times the height is past 63 bits
        {"overflow.bmp", test::bmpHeaders(big, big, 24), width("1600"), readError},
        {"overflow32.bmp", test::bmpHeaders(big, big, 32), width("1600"), readError},
        {"topdown.bmp", test::bmpHeaders(big, -big, 24), width("1600"), readError},
        {"wide.bmp", test::bmpHeaders(big, 1, 32, 0, QByteArray(64, 'x')), width("16"), readError},
        {"minheight.bmp", test::bmpHeaders(5, INT32_MIN, 24), width("16"), invalid},
        {"negwidth.bmp", test::bmpHeaders(-5, 5, 24), width("16"), invalid},
        {"header.bmp", test::bmpHeaders(5, 5, 24, 0, {}, 0xFFFFFFFF), width("16"), readError},
        {"offset.bmp", test::bmpHeaders(1, 1, 24, 0, QByteArray(4, 0), 40, 0xFFFFFFFF), width("16"),
         readError},
        {"colours.bmp", test::bmpHeaders(1, 1, 8, 0, QByteArray(8, 0), 40, 54, 0xFFFFFFFF),
         width("16"), invalid},
        {"rle24.bmp", test::bmpHeaders(5, 5, 24, 1), width("16"), invalid},
        // a side of 0 has no proportions, whichever side the rule divides by
        {"flat.bmp", test::bmpHeaders(5, 0, 24), width("16"), noSize},
        {"thin.bmp", test::bmpHeaders(0, 5, 24), height("16"), noSize},
    };
    for (const qsizetype cut :
         {qsizetype(1), qsizetype(2), qsizetype(13), qsizetype(14), qsizetype(17), qsizetype(30),
          qsizetype(53), qsizetype(54 + 1023), lastRowEnd - 1})
        cases.push_back({"cut.bmp", good.left(cut), width("16"), readError});
    for (const Case& c : cases) {
        const QString source = put(c.name, c.content);
        const QString expected = c.error.contains("%1") ? c.error.arg(source) : c.error;
        expectRefused(
            source, c.settings, expected,
            qPrintable(QStringLiteral("%1 (%2 bytes)").arg(c.name).arg(c.content.size())));
        QFile::remove(source);
    }
    // the file cut one byte after its last row's pixels still reads
    EXPECT_EQ(errorOf(put("whole.bmp", good.left(lastRowEnd)), path("new.jpg"), width("16")),
              "(no error)");
    QFile::remove(path("whole.bmp"));
    QFile::remove(path("new.jpg"));
    expectFolderHolds({});
}

// Tiny files declaring huge images cost neither memory nor time: what must be held whole is
// taken from the one limit first, and a declared size whose decoding would not fit it is
// refused before any data are decoded.
TEST_F(ResizeImageFileTest, WhatMustBeHeldWholeIsRefusedOverTheLimit) {
    const QString out = QStringLiteral("Out of system resources");
    const QByteArray progressive = jpegOf(test::patternPicture(16, 16), {"-progressive"});
    const QByteArray baseline = jpegOf(test::patternPicture(16, 16));
    // 60 bytes: the headers, a colour table of one entry and the end of the bitmap at once
    const QByteArray rle = QByteArray(4, '\0') + QByteArray("\x00\x01", 2);
    const std::vector<Case> cases = {
        {"progressive.jpg", test::withDeclaredSize(progressive, 40000, 40000), width("1600"), out},
        {"baseline.jpg", test::withDeclaredSize(baseline, 65500, 65500), width("1600"), out},
        {"zero.jpg", test::withDeclaredSize(progressive, 65500, 65500), width("0"), out},
        // run-length rows are kept only where the new image samples them: 1600 rows here
        {"rle.bmp", test::bmpHeaders(32768, 32768, 8, 1, rle, 40, 58, 1), width("1600"),
         "(no error)"},
        // and their columns likewise: one row of 2^31 - 1 indices costs the one column sampled
        {"rlewide.bmp", test::bmpHeaders(2147483647, 1, 8, 1, rle, 40, 58, 1), both("1", "1"),
         "(no error)"},
        // but rows and columns kept at the full size are over the limit
        {"rlefull.bmp", test::bmpHeaders(32768, 32768, 8, 1, rle, 40, 58, 1),
         both("32768", "32768"), out},
    };
    for (const Case& c : cases) {
        const QString source = put(c.name, c.content);
        if (c.error == "(no error)")
            EXPECT_EQ(errorOf(source, path("new.jpg"), c.settings), c.error) << c.name;
        else
            expectRefused(source, c.settings, c.error, c.name);
        QFile::remove(source);
        QFile::remove(path("new.jpg"));
    }
    expectFolderHolds({});
}

#ifndef _WIN32
// A capped address space is POSIX's (setrlimit in a forked child).
// The run-length bitmap that once cost 4 GB and the progressive JPEG that cost 4.6 GB, in a child
// whose address space is capped at what it uses now plus 256 MiB: the bitmap scales within the
// cap, the JPEG is refused, and neither takes the child down.
TEST_F(ResizeImageFileTest, HostileFilesStayWithinACappedAddressSpace) {
    if (test::build::addressSanitizer)
        GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit a capped address space";
    const QString bitmap = put(
        "rle.bmp", test::bmpHeaders(32768, 32768, 8, 1,
                                    QByteArray(4, '\0') + QByteArray("\x00\x01", 2), 40, 58, 1));
    const QString jpeg =
        put("p.jpg", test::withDeclaredSize(jpegOf(test::patternPicture(16, 16), {"-progressive"}),
                                            40000, 40000));
    const QString target = path("out.jpg");
    const test::ChildEnd end = test::runCapped(std::uint64_t(256) << 20, [&] {
        int status = 0;
        try {
            ResizeImageFile(bitmap, target, width("1600"));
        } catch (...) {
            status |= 1;
        }
        if (errorOf(jpeg, path("jpeg.jpg"), width("1600")) != "Out of system resources")
            status |= 2;
        return status;
    });
    EXPECT_TRUE(end.exited) << "killed by signal " << end.status;
    EXPECT_EQ(end.status, 0); // 1: the bitmap failed, 2: the JPEG was not refused
    EXPECT_EQ(jpegSize(test::readAll(target)), std::make_pair(1600, 1600));
    expectFolderHolds({"rle.bmp", "p.jpg", "out.jpg"});
}

#endif

// The limit is the call's own: a smaller one refuses what the program's default allows.
TEST_F(ResizeImageFileTest, TheLimitIsPerCall) {
    const QString photo =
        put("p.jpg", jpegOf(test::patternPicture(100, 100), {"-progressive", "-sample", "1x1"}));
    const QString bitmap = put("p.bmp", test::makeBmp(test::recipeWithValues(24, 100, 100)));
    // the JPEG's 4:4:4 coefficients (over 60 000 bytes) do not fit, though its rows would; the
    // bitmap's rows fit, but not its encoded stream
    const std::pair<QString, std::uint64_t> cases[] = {{photo, 40000}, {bitmap, 1000}};
    for (const auto& [source, limit] : cases) {
        EXPECT_TRUE(ScaleImageFile(source, width("50")).value_or("").startsWith("\xFF\xD8"));
        try {
            ScaleImageFile(source, width("50"), limit);
            ADD_FAILURE() << "no error for " << source.toStdString();
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "Out of system resources");
        }
    }
}

// A stop request ends a long call within a few rows: a JPEG or a bitmap enlarged to 60000 ×
// 60000, a progressive JPEG declaring 18900 × 18900 whose scans libjpeg reads before its first
// row, and a sparse two-colour bitmap of 537 MB shrunk by the AND rule, which reads every row.
// The old target stays, nothing else appears. The stop comes once the call has reserved its
// memory, so while it works on the image, and it ends the call with the stop, not an error.
TEST_F(ResizeImageFileTest, AStopRequestEndsTheCallUnderWay) {
    const QByteArray lines =
        test::bmpHeaders(65535, 65535, 1, 0, QByteArray("\0\0\0\0\xFF\xFF\xFF\0", 8), 40, 62);
    const std::vector<Case> cases = {
        {"big.jpg", jpegOf(test::patternPicture(16, 16)), both("60000", "60000"), {}},
        {"big.bmp", test::makeBmp(test::recipeWithValues(24, 16, 16)), both("60000", "60000"), {}},
        {"scans.jpg",
         test::withDeclaredSize(
             jpegOf(test::patternPicture(16, 16), {"-progressive", "-grayscale"}), 18900, 18900),
         width("16"),
         {}},
        {"lines.bmp", lines, width("16"), {}},
    };
    for (const Case& c : cases) {
        const QString source = put(c.name, c.content);
        if (c.content == lines) {
            ASSERT_TRUE(QFile(source).resize(62 + qint64(8192) * 65535));
        }
        const QString target = put("old.jpg", "the user's photo");
        std::stop_source stop;
        imaging::MemoryPool pool(imaging::memoryLimit());
        ScaleWork work;
        work.stop = imaging::StopRequest(stop.get_token());
        work.pool = &pool;
        auto call = std::async(std::launch::async, [&] {
            try {
                ResizeImageFile(source, target, c.settings, work);
            } catch (const imaging::Stopped&) {
                return QStringLiteral("stopped");
            } catch (const Error& e) {
                return e.message();
            }
            return QStringLiteral("(no error)");
        });
        // The header read and the work begun, not ended: this call is still under way.
        while (pool.inUse() == 0 &&
               call.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            std::this_thread::yield();
        ASSERT_NE(call.wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << c.name << " ended before it was stopped: " << qPrintable(call.get());
        stop.request_stop();
        EXPECT_EQ(call.get(), "stopped") << c.name;
        EXPECT_EQ(pool.inUse(), 0u) << c.name;
        EXPECT_EQ(test::readAll(target), "the user's photo") << c.name;
        QFile::remove(source);
        QFile::remove(target);
        expectFolderHolds({});
    }
}

// Only regular files are read: a FIFO would block forever, a device never ends.
TEST_F(ResizeImageFileTest, SourcesThatAreNotFilesAreRefusedAtOnce) {
#ifdef _WIN32
    // Windows' null device, which a reserved name is in any folder and with any extension.
    const QString device = path("NUL.jpg");
    expectRefused(device, width("16"),
                  QStringLiteral("Cannot open file \"%1\". Это не обычный файл").arg(device),
                  qPrintable(device));
    expectFolderHolds({});
#else
    const QString fifo = path("pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = path("zero.bmp");
    ASSERT_TRUE(QFile::link("/dev/zero", device));
    for (const QString& source : {fifo, device})
        expectRefused(source, width("16"),
                      QStringLiteral("Cannot open file \"%1\". Это не обычный файл").arg(source),
                      qPrintable(source));
    expectFolderHolds({"pipe.jpg", "zero.bmp"});
#endif
}

TEST_F(ResizeImageFileTest, AJpegWhoseDataCannotBeDecodedFailsOnlyWhenDrawing) {
    const QString source =
        put("damaged.jpg", jpegWithoutQuantTables(jpegOf(test::patternPicture(32, 32))));
    // the header reads, so a bad width is reported first
    EXPECT_EQ(errorOf(source, path("out.jpg"), width("abc")), "'abc' is not a valid integer value");
    // libjpeg's "quantization table was not defined", raised when decoding starts
    EXPECT_EQ(errorOf(source, path("out.jpg"), width("16")), "JPEG error #52");
    // before the new image is found too large to encode
    EXPECT_EQ(errorOf(source, path("out.jpg"), width("70000")), "JPEG error #52");
    // an undamaged source of the same size gets as far as that
    const QString sound = put("sound.jpg", jpegOf(test::patternPicture(32, 32)));
    EXPECT_EQ(errorOf(sound, path("out.jpg"), width("70000")), "JPEG error #41");
    EXPECT_FALSE(QFileInfo::exists(path("out.jpg")));
}

// The reason after the file's name in the system's own words: Windows has its own for these.
QString missingReason(test::Fault fault) {
#ifdef _WIN32
    return test::reasonOf(fault);
#else
    (void)fault;
    return QStringLiteral("No such file or directory");
#endif
}

TEST_F(ResizeImageFileTest, AMissingSourceCannotBeOpened) {
    const QString source = path("missing.jpg");
    EXPECT_EQ(errorOf(source, path("out.jpg"), width("10")),
              QStringLiteral("Cannot open file \"%1\". %2")
                  .arg(source, missingReason(test::Fault::MissingFile)));
    EXPECT_FALSE(QFileInfo::exists(path("out.jpg")));
}

TEST_F(ResizeImageFileTest, ATargetThatCannotBeWrittenCannotBeCreated) {
    const QString source = put("p.bmp", test::makeBmp(test::recipeWithValues(24, 30, 20)));
    // no such folder
    const QString inMissing = path("nowhere/out.jpg");
    EXPECT_EQ(errorOf(source, inMissing, width("10")),
              QStringLiteral("Cannot create file \"%1\". %2")
                  .arg(inMissing, missingReason(test::Fault::MissingFolder)));
    // a folder of that name
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.jpg"));
    EXPECT_TRUE(
        errorOf(source, path("folder.jpg"), width("10"))
            .startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(path("folder.jpg"))));
    // a read-only file: refused, and kept as it was
    const QString readOnly = put("readonly.jpg", "keep me");
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    EXPECT_TRUE(errorOf(source, readOnly, width("10"))
                    .startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(readOnly)));
    EXPECT_EQ(test::readAll(readOnly), "keep me");
    expectFolderHolds({"p.bmp", "folder.jpg", "readonly.jpg"});
}

} // namespace
} // namespace tobrik

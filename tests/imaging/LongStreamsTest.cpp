// Hostile files of tens of megabytes, described in a few bytes and made when the test runs:
// run-length bitmaps whose records move the column or the row past 2^31, absolute runs past the
// row, JPEGs with hundreds of thousands of segments or thousands of repeated scans. Each is
// resized and previewed and gives the picture its records draw; built with the sanitizers, any
// write outside a buffer or a signed overflow on the way fails the test.
#include "LongStreams.h"
#include "HostileFiles.h"
#include "ImageTestSupport.h"
#include "imaging/Preview.h"
#include "platform/Error.h"
#include "ResizeToFile.h"
#include "WholeFileCodecs.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <string>

namespace tobrik {
namespace {

using test::Picture;
using test::Piece;
using test::Rgb;

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// The colour table of the bitmaps: index 0 black (what skipped pixels get), 1 and 2 colours.
const Rgb kColours[] = {{0, 0, 0}, {250, 200, 30}, {40, 90, 220}};

// A run-length bitmap's headers and colour table, to which the records are appended.
QByteArray rleHead(std::int32_t width, std::int32_t height, bool four) {
    QByteArray table;
    for (const Rgb& c : kColours)
        table += bytes({c.b, c.g, c.r, 0});
    return test::bmpHeaders(width, height, four ? 4 : 8, four ? 2 : 1, table, 40, 54 + 12, 3);
}

// A run of n pixels of index i: RLE4 stores the index in both halves of its byte.
QByteArray run(int n, int i, bool four) {
    return bytes({n, four ? i << 4 | i : i});
}
const QByteArray kEndOfLine = bytes({0, 0});
const QByteArray kEndOfBitmap = bytes({0, 1});
QByteArray delta(int dx, int dy) {
    return bytes({0, 2, dx, dy});
}
// An absolute run of 255 indices, the first `lead` of index 1 and the rest of index 2.
QByteArray absolute255(int lead, bool four) {
    QByteArray out = bytes({0, 255});
    if (four) {
        for (int i = 0; i < 255; i += 2)
            out += char((i < lead ? 1 : 2) << 4 | (i + 1 < lead ? 1 : 2));
    } else {
        for (int i = 0; i < 255; ++i)
            out += char(i < lead ? 1 : 2);
        out += char(0); // to 16 bits
    }
    return out;
}

// The deltas that take a column or a row from 0 past 2^31 - 1: 8421505 of 255, 34 MB of records.
constexpr std::uint32_t kDeltasPast2To31 = 2147483648u / 255 + 1;

// A bitmap of 16 × 16: the bottom row (stored first) as `bottom` draws it, then the other rows as
// `rest` draws them.
QByteArray sixteenSquare(bool four, const std::vector<Piece>& bottom, const Piece& rest) {
    std::vector<Piece> pieces{{rleHead(16, 16, four)}};
    pieces.insert(pieces.end(), bottom.begin(), bottom.end());
    pieces.push_back(rest);
    pieces.push_back({kEndOfBitmap});
    return test::describe(pieces);
}
const Piece kRowsOfTwo{run(16, 2, false) + kEndOfLine, 15};
const Piece kRowsOfTwoFour{run(16, 2, true) + kEndOfLine, 15};

// The picture of such a bitmap: `rest` above, the bottom row `lead` pixels of index 1 and then
// `then`.
Picture sixteenSquarePicture(Rgb rest, int lead, Rgb then) {
    Picture p(16, 16, rest);
    for (int x = 0; x < 16; ++x)
        p.at(x, 15) = x < lead ? kColours[1] : then;
    return p;
}

struct Case {
    std::string name;
    QByteArray description;
    ResizeSettings settings;
    // A small picture: the new JPEG at its size is the reference encoding of it, and the pane
    // shows it pixel for pixel.
    std::optional<Picture> picture;
    // Otherwise: the sizes of the new picture and of the pane's, every pixel of both near colour.
    QSize newSize = {}, previewSize = {};
    Rgb colour = {};
    QString previewError = {}; // or the pane's error box
};

// Every pixel within a few steps of the colour: a JPEG's rounding of a flat picture.
::testing::AssertionResult allNear(const Picture& p, QSize size, Rgb colour) {
    if (QSize(p.width, p.height) != size)
        return ::testing::AssertionFailure() << "a picture of " << p.width << "x" << p.height;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const Rgb& c = p.at(x, y);
            if (std::abs(c.r - colour.r) > 3 || std::abs(c.g - colour.g) > 3 ||
                std::abs(c.b - colour.b) > 3)
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is " << int(c.r) << "," << int(c.g) << ","
                       << int(c.b);
        }
    return ::testing::AssertionSuccess();
}

// The offset of the first segment of a marker in a stream of the reference encoder.
qsizetype segmentAt(const QByteArray& jpeg, int marker) {
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && std::uint8_t(jpeg[at + 1]) != marker)
        at += 2 + (std::uint8_t(jpeg[at + 2]) << 8 | std::uint8_t(jpeg[at + 3]));
    return at;
}

TEST(LongStreams, HostileFilesAreResizedAndPreviewedAsTheirRecordsDraw) {
    const test::ReferenceTools tools;
    QTemporaryDir dir;
    const Rgb grey{128, 128, 128}, black = kColours[0];
    const auto flat = [&](const QStringList& args) {
        return tools.encode(test::ppm(Picture(64, 48, grey)), args).value_or(QByteArray());
    };
    const QByteArray baseline = flat({}), progressive = flat({"-progressive"});
    ASSERT_FALSE(baseline.isEmpty());
    ASSERT_FALSE(progressive.isEmpty());
    const qsizetype tables = segmentAt(baseline, 0xC4), scan = segmentAt(baseline, 0xDA),
                    firstScan = segmentAt(progressive, 0xDA);
    ASSERT_LT(tables, scan);
    ASSERT_LT(firstScan, progressive.size() - 2);
    const ResizeSettings same{ResizeMode::ProportionalWidth, "16", ""};
    const ResizeSettings half{ResizeMode::ProportionalWidth, "32", ""};

    std::vector<Case> cases;
    for (const bool four : {false, true}) {
        const std::string bits = four ? "RLE4 " : "RLE8 ";
        const Piece& rows = four ? kRowsOfTwoFour : kRowsOfTwo;
        // The column moved right past 2^31, where the old expansion wrote before its canvas;
        // the row's start and the rows after it are drawn.
        cases.push_back(
            {bits + "deltas across the row past 2^31",
             sixteenSquare(
                 four, {{run(5, 1, four)}, {delta(255, 0), kDeltasPast2To31}, {kEndOfLine}}, rows),
             same, sixteenSquarePicture(kColours[2], 5, black)});
        // 10000 absolute runs of 255 indices on a row of 16: what passes its end is clipped.
        cases.push_back({bits + "absolute runs past the row",
                         sixteenSquare(four, {{absolute255(3, four), 10000}, {kEndOfLine}}, rows),
                         same, sixteenSquarePicture(kColours[2], 3, kColours[2])});
        // A delta below the last row ends the bitmap: what follows is not drawn.
        cases.push_back({bits + "delta below the last row",
                         sixteenSquare(four, {{run(16, 2, four)}, {delta(0, 200)}}, rows), same,
                         sixteenSquarePicture(black, 0, kColours[2])});
        // The row moved down past 2^31 in a bitmap of 2^31 - 1 rows: the bitmap ends with its
        // last delta, and every pixel keeps index 0. (The pane fits a picture of 1 × 2^31 - 1
        // into 0 columns by 177 rows, and takes it as one column of them.)
        cases.push_back({bits + "deltas down past 2^31",
                         test::describe({{rleHead(1, 2147483647, four)},
                                         {delta(0, 255), kDeltasPast2To31},
                                         {run(1, 1, four) + kEndOfBitmap}}),
                         {ResizeMode::Both, "4", "4"},
                         std::nullopt,
                         QSize(4, 4),
                         QSize(1, 177),
                         black});
    }
    // 300000 comments before the frame: more than a copy keeps.
    cases.push_back(
        {"JPEG with 300000 segments",
         test::describe(
             {{baseline.left(2)}, {bytes({0xFF, 0xFE, 0x00, 0x02}), 300000}, {baseline.mid(2)}}),
         half, std::nullopt, QSize(32, 24), QSize(64, 48), grey});
    // The Huffman tables defined again and again: 8 MB of them.
    cases.push_back({"JPEG with its tables 20000 times",
                     test::describe({{baseline.left(tables)},
                                     {baseline.mid(tables, scan - tables), 20000},
                                     {baseline.mid(scan)}}),
                     half, std::nullopt, QSize(32, 24), QSize(64, 48), grey});
    // The whole progression of a progressive stream again and again: the resizer reads it all;
    // the pane stops at its hundredth scan with the codec's error.
    cases.push_back(
        {"JPEG with its scans 3000 times",
         test::describe({{progressive.left(firstScan)},
                         {progressive.mid(firstScan, progressive.size() - 2 - firstScan), 3000},
                         {bytes({0xFF, 0xD9})}}),
         half, std::nullopt, QSize(32, 24), QSize(), grey, "JPEG error #115"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = test::expand(c.description);
        const QString source = dir.filePath(file.startsWith("BM") ? "h.bmp" : "h.jpg");
        const QString target = dir.filePath("new.jpg");
        ASSERT_TRUE(test::writeAll(source, file));
        std::printf("[ measured ] %s: %lld bytes\n", c.name.c_str(),
                    static_cast<long long>(file.size()));
        QString error;
        try {
            ResizeImageFile(source, target, c.settings);
        } catch (const Error& e) {
            error = e.message();
        }
        EXPECT_EQ(error, "");
        std::optional<QImage> preview;
        QString previewError;
        try {
            preview = loadPreview(source).picture;
        } catch (const Error& e) {
            previewError = e.message();
        }
        EXPECT_EQ(previewError, c.previewError);
        if (c.picture) {
            EXPECT_TRUE(test::fileHolds(target, tools.encode90(test::ppm(*c.picture))));
            EXPECT_TRUE(preview && test::pictureOf(*preview) == *c.picture);
        } else {
            const std::optional<Picture> got = tools.decode(test::readAll(target));
            ASSERT_TRUE(got);
            EXPECT_TRUE(allNear(*got, c.newSize, c.colour));
            if (c.previewError.isEmpty()) {
                EXPECT_TRUE(preview && allNear(test::pictureOf(*preview), c.previewSize, c.colour));
            }
        }
        QFile::remove(target);
    }
}

// A two-colour row of 2^31 - 1 pixels (a sparse file of 256 MB, all index 0) shrunk to one pixel
// by the AND rule: the combined row is read a byte at a time up to its last pixel, the widest a
// bitmap has, and the one pixel is index 0's colour.
TEST(LongStreams, TheWidestTwoColourRowIsShrunkToItsColour) {
    const test::ReferenceTools tools;
    QTemporaryDir dir;
    const QString source = dir.filePath("wide.bmp");
    const QString target = dir.filePath("new.jpg");
    const std::int32_t widest = 2147483647;
    ASSERT_TRUE(test::writeAll(
        source, test::bmpHeaders(widest, 1, 1, 0, bytes({0x20, 0x40, 0x60, 0, 0xFF, 0xFF, 0xFF, 0}),
                                 40, 62)));
    ASSERT_TRUE(QFile(source).resize(62 + (qint64(widest) + 31) / 32 * 4)); // no block written
    ResizeImageFile(source, target, {ResizeMode::Both, "1", "1"});
    EXPECT_TRUE(
        test::fileHolds(target, tools.encode90(test::ppm(Picture(1, 1, {0x60, 0x40, 0x20})))));
}

} // namespace
} // namespace tobrik

// A photo's metadata in its scaled copy, as a reference reader (exiftool) sees it, and the bytes
// around it; the preview turning a photo upright by its EXIF orientation.
#include "ImageTestSupport.h"
#include "imaging/Preview.h"
#include "imaging/ResizeImageFile.h"
#include "platform/Error.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace tobrik {
namespace {

// A segment: the marker and the body (without the length bytes).
struct Segment {
    int marker;
    QByteArray body;
};

QByteArray withLength(const Segment& s) {
    const int length = int(s.body.size()) + 2;
    return QByteArray("\xFF", 1) + char(s.marker) + char(length >> 8) + char(length & 0xFF) +
           s.body;
}

QByteArray joined(const std::vector<Segment>& segments) {
    QByteArray out;
    for (const Segment& s : segments)
        out += withLength(s);
    return out;
}

// The JFIF stream with segments after its APP0 (the reference encoder writes 20 bytes up to there).
QByteArray withSegments(const QByteArray& jfif, const QByteArray& segments) {
    return jfif.left(20) + segments + jfif.mid(20);
}

// An EXIF body: IFD0 with the orientation and the pointer to the Exif IFD, which holds the date
// taken and the pixel size as SHORT (3) or LONG (4). exifAt moves the pointer.
struct ExifRecipe {
    bool bigEndian = false;
    int orientation = 6;
    int sizeType = 4;
    std::uint32_t width = 600, height = 400;
    std::uint32_t exifAt = 38; // where the Exif IFD is
};

QByteArray exifBody(const ExifRecipe& r) {
    QByteArray t;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            t.append(char(v >> (8 * (r.bigEndian ? bytes - 1 - i : i))));
    };
    auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t v) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        if (type == 3) { // a SHORT stands in the first two bytes of the field
            put(v, 2);
            put(0, 2);
        } else {
            put(v, 4);
        }
    };
    t.append(r.bigEndian ? "MM" : "II");
    put(42, 2);
    put(8, 4);
    put(2, 2); // IFD0 at 8
    entry(0x0112, 3, 1, std::uint32_t(r.orientation));
    entry(0x8769, 4, 1, r.exifAt);
    put(0, 4);
    put(3, 2); // the Exif IFD at 38
    entry(0x9003, 2, 20, 80);
    entry(0xA002, std::uint32_t(r.sizeType), 1, r.width);
    entry(0xA003, std::uint32_t(r.sizeType), 1, r.height);
    put(0, 4);
    t.append("2021:07:14 09:30:05", 20); // at 80, with its 0
    return QByteArray("Exif\0\0", 6) + t;
}

// A small ICC profile (header, one tag: its description) in two APP2 chunks.
std::vector<Segment> iccChunks() {
    const QByteArray text = "Tobrik test profile";
    QByteArray desc = QByteArray("desc") + QByteArray(4, '\0');
    const auto be32 = [](std::uint32_t v) {
        QByteArray b;
        for (int shift : {24, 16, 8, 0})
            b.append(char(v >> shift & 0xFF));
        return b;
    };
    desc += be32(std::uint32_t(text.size() + 1)) + text + '\0';
    desc += QByteArray(4 + 4 + 2 + 1 + 67, '\0'); // no Unicode and no ScriptCode description
    QByteArray header = be32(std::uint32_t(128 + 4 + 12 + desc.size())) + QByteArray(4, '\0') +
                        be32(0x02100000) + "mntrRGB XYZ " + QByteArray(12, '\0') + "acsp" +
                        QByteArray(24, '\0') + QByteArray(4, '\0') + be32(0xF6D6) + be32(0x10000) +
                        be32(0xD32D);
    header += QByteArray(128 - header.size(), '\0');
    const QByteArray profile =
        header + be32(1) + "desc" + be32(144) + be32(std::uint32_t(desc.size())) + desc;
    const QByteArray id("ICC_PROFILE\0", 12);
    return {{0xE2, id + char(1) + char(2) + profile.left(100)},
            {0xE2, id + char(2) + char(2) + profile.mid(100)}};
}

const QByteArray kXmp =
    QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'/></rdf:RDF></x:xmpmeta>";
const QByteArray kExtendedXmp = QByteArray("http://ns.adobe.com/xmp/extension/\0", 35) +
                                QByteArray(32, 'A') + QByteArray(8, '\0') + "<x:xmpmeta/>";

// The tags exiftool reads from a file, by group and name, as numbers where it can.
QJsonObject exiftoolTags(const QString& exiftool, const QString& path) {
    const auto out = test::runTool(
        exiftool, {"-j", "-n", "-G1", "-Orientation", "-DateTimeOriginal", "-ExifImageWidth",
                   "-ExifImageHeight", "-XMP:Rating", "-ProfileDescription", "-Comment", path});
    const QJsonDocument json = QJsonDocument::fromJson(out.value_or(QByteArray()));
    return json.isArray() ? json.array().at(0).toObject() : QJsonObject();
}

class MetadataTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    test::ReferenceTools tools;
    QString exiftool = QStringLiteral(TOBRIK_EXIFTOOL);

    QString put(const QString& name, const QByteArray& data) const {
        EXPECT_TRUE(test::writeAll(dir.filePath(name), data));
        return dir.filePath(name);
    }
    QByteArray photo(int w, int h) const {
        return tools.encode(test::ppm(test::patternPicture(w, h, 3)), {}).value_or(QByteArray());
    }
};

// Point 1 to 3 of keeping metadata, for EXIF in both byte orders and both types of the pixel
// size, and for an EXIF whose structure cannot be read safely: it is copied as it is.
TEST_F(MetadataTest, AScaledPhotoKeepsItsMetadataWithTheNewPixelSize) {
    const QByteArray jfif = photo(600, 400);
    ASSERT_FALSE(jfif.isEmpty());
    const QString plain = put("plain.jpg", jfif);
    ResizeImageFile(plain, dir.filePath("plain_out.jpg"),
                    {ResizeMode::ProportionalWidth, "300", ""});
    const QByteArray plainOut = test::readAll(dir.filePath("plain_out.jpg"));
    ASSERT_TRUE(plainOut.startsWith(jfif.left(20))); // SOI and the JFIF header

    struct Case {
        const char* name;
        ExifRecipe exif;
        ExifRecipe written; // the EXIF the copy must hold
        QJsonObject tags;   // what exiftool reads from the copy
    };
    const QJsonObject always{{"IFD0:Orientation", 6},
                             {"XMP-xmp:Rating", 4},
                             {"ICC_Profile:ProfileDescription", "Tobrik test profile"},
                             {"File:Comment", "Holiday, day 3"}};
    auto plus = [&](QJsonObject more) {
        for (auto it = always.begin(); it != always.end(); ++it)
            more.insert(it.key(), it.value());
        return more;
    };
    const QJsonObject newSize{{"ExifIFD:DateTimeOriginal", "2021:07:14 09:30:05"},
                              {"ExifIFD:ExifImageWidth", 300},
                              {"ExifIFD:ExifImageHeight", 200}};
    const std::vector<Case> cases = {
        {"little-endian, LONG sizes", {false, 6, 4}, {false, 6, 4, 300, 200}, plus(newSize)},
        {"big-endian, SHORT sizes", {true, 6, 3}, {true, 6, 3, 300, 200}, plus(newSize)},
        {"Exif IFD outside the segment",
         {false, 6, 4, 600, 400, 0xFFFFFF00},
         {false, 6, 4, 600, 400, 0xFFFFFF00},
         plus({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Segment> kept = {{0xE1, exifBody(c.exif)}, {0xE1, kXmp}, {0xE1, kExtendedXmp}};
        for (const Segment& s : iccChunks())
            kept.push_back(s);
        kept.push_back({0xFE, "Holiday, day 3"});
        // what no copy carries: another APP1, a multi-picture index (APP2) and an APP13
        const std::vector<Segment> dropped = {{0xE1, QByteArray("Other\0", 6) + "x"},
                                              {0xE2, QByteArray("MPF\0", 4) + "MM"},
                                              {0xED, "Photoshop 3.0"}};
        QByteArray segments;
        for (std::size_t i = 0; i < kept.size(); ++i)
            segments += withLength(kept[i]) + (i < dropped.size() ? withLength(dropped[i]) : "");
        const QString source = put("photo.jpg", withSegments(jfif, segments));
        const QString target = dir.filePath("photo_out.jpg");
        ResizeImageFile(source, target, {ResizeMode::ProportionalWidth, "300", ""});

        kept[0].body = exifBody(c.written);
        EXPECT_TRUE(test::fileHolds(target, withSegments(plainOut, joined(kept))));
        const QJsonObject tags = exiftoolTags(exiftool, target);
        for (auto it = c.tags.begin(); it != c.tags.end(); ++it)
            EXPECT_EQ(tags.value(it.key()), it.value())
                << it.key().toStdString() << " in " << QJsonDocument(tags).toJson().toStdString();
        for (const char* absent : {"ExifIFD:ExifImageWidth", "ExifIFD:DateTimeOriginal"})
            if (!c.tags.contains(absent)) {
                EXPECT_FALSE(tags.contains(absent)) << absent;
            }
        // the portrait photo and its copy preview upright: 400 × 600 and 200 × 300 fit 118 × 177
        for (const QString& path : {source, target}) {
            const PreviewOutcome p = loadPreview(path);
            ASSERT_TRUE(p.picture);
            EXPECT_EQ(p.picture->size(), QSize(118, 177));
        }
    }
}

// Metadata past what a copy keeps is dropped, whatever the number of segments; a budget that
// cannot hold what is kept refuses the photo, as for any other part of it.
TEST_F(MetadataTest, HostileMetadataIsCappedAndCounted) {
    const QByteArray jfif = photo(16, 16);
    const ResizeSettings same{ResizeMode::ProportionalWidth, "16", ""};
    const QByteArray plainOut = ScaleImageFile(put("plain.jpg", jfif), same).value_or("");
    ASSERT_FALSE(plainOut.isEmpty());
    // 300 comments of 64 KiB: 255 of them fit the 16 MiB, with what each costs to keep
    const Segment big{0xFE, QByteArray(65533, 'c')};
    QByteArray bigs;
    for (int i = 0; i < 300; ++i)
        bigs += withLength(big);
    QByteArray kept255;
    for (int i = 0; i < 255; ++i)
        kept255 += withLength(big);
    // 200 000 empty comments: kept one after another, in a time that grows with their number
    const QByteArray empties = withLength({0xFE, ""}).repeated(200000);
    struct Case {
        const char* name;
        QByteArray segments;
        QByteArray written;
    } cases[] = {{"300 comments of 64 KiB", bigs, kept255},
                 {"200 000 empty comments", empties, empties}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = put("many.jpg", withSegments(jfif, c.segments));
        EXPECT_TRUE(
            test::sameBytes(ScaleImageFile(source, same), withSegments(plainOut, c.written)));
        try {
            ScaleImageFile(source, same, 2u << 20);
            ADD_FAILURE() << "no error under a budget of 2 MiB";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "Out of system resources");
        }
    }
}

// A picture with a red block at its stored top-left corner and a blue one at its top-right; the
// pane shows it turned by each of the eight orientations, and as stored without EXIF.
TEST_F(MetadataTest, ThePreviewTurnsAPhotoUpright) {
    test::Picture p(64, 48, {255, 255, 255});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            p.at(x, y) = {255, 0, 0};
            p.at(48 + x, y) = {0, 0, 255};
        }
    // smaller than the pane: it comes at its own size, turned, and the pane enlarges it
    const QByteArray jfif =
        tools.encode(test::ppm(p), {"-quality", "100", "-sample", "1x1"}).value_or("");
    ASSERT_FALSE(jfif.isEmpty());
    struct Case {
        int orientation; // 0: no EXIF
        QSize shown;
        const char* corners; // top-left, top-right, bottom-left, bottom-right: Red, Blue, White
    } cases[] = {{0, {217, 162}, "RBWW"}, {1, {217, 162}, "RBWW"}, {2, {217, 162}, "BRWW"},
                 {3, {217, 162}, "WWBR"}, {4, {217, 162}, "WWRB"}, {5, {132, 177}, "RWBW"},
                 {6, {132, 177}, "WRWB"}, {7, {132, 177}, "WBWR"}, {8, {132, 177}, "BWRW"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        ExifRecipe exif;
        exif.orientation = c.orientation;
        const QByteArray file =
            c.orientation == 0 ? jfif : withSegments(jfif, withLength({0xE1, exifBody(exif)}));
        const PreviewOutcome preview = loadPreview(put("turned.jpg", file));
        ASSERT_TRUE(preview.picture);
        const QImage& image = *preview.picture;
        EXPECT_EQ(previewFitSize(image.size()), c.shown);
        QByteArray corners;
        for (const auto& [fx, fy] :
             {std::pair{0.1, 0.1}, std::pair{0.9, 0.1}, std::pair{0.1, 0.9}, std::pair{0.9, 0.9}}) {
            const QRgb v = image.pixel(int(fx * image.width()), int(fy * image.height()));
            corners += qRed(v) > 200 && qBlue(v) < 80    ? 'R'
                       : qBlue(v) > 200 && qRed(v) < 80  ? 'B'
                       : qRed(v) > 200 && qBlue(v) > 200 ? 'W'
                                                         : '?';
        }
        EXPECT_EQ(corners, c.corners);
    }
}

} // namespace
} // namespace tobrik

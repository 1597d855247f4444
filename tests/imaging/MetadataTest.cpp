// A photo's metadata in its scaled copy, as a reference reader (exiftool) sees it, and the bytes
// around it; the preview turning a photo upright by its EXIF orientation.
#include "CmykJpeg.h"
#include "ImageTestSupport.h"
#include "imaging/Preview.h"
#include "imaging/ResizeImageFile.h"
#include "platform/Error.h"
#include "ResizeToFile.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>
#include <optional>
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

// The stream with segments after its first one (the JFIF header, or Adobe's for CMYK).
QByteArray withSegments(const QByteArray& jfif, const QByteArray& segments) {
    const qsizetype first = 4 + (std::uint8_t(jfif[4]) << 8 | std::uint8_t(jfif[5]));
    return jfif.left(first) + segments + jfif.mid(first);
}

// An EXIF body: IFD0 with the orientation, the pointer to the Exif IFD and, with ifd0SizeType,
// the image's width and length; the Exif IFD holds the date taken and the pixel size as BYTE (1),
// SHORT (3), LONG (4), SSHORT (8) or SLONG (9), cut to the type's bytes. exifAt moves the Exif
// IFD (0: right after IFD0). A thumbnail comes with IFD1.
struct ExifRecipe {
    bool bigEndian = false;
    int orientation = 6;
    int sizeType = 4;
    std::uint32_t width = 600, height = 400;
    std::uint32_t exifAt = 0;
    int ifd0SizeType = 0; // 0: IFD0 states no size
    QByteArray thumbnail = {};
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
        // a value of fewer than 4 bytes stands in the first bytes of the field
        const int bytes = type == 1 ? 1 : type == 3 || type == 8 ? 2 : 4;
        put(v, bytes);
        put(0, 4 - bytes);
    };
    const std::uint32_t ifd0Entries = r.ifd0SizeType ? 4 : 2;
    const std::uint32_t exifIfd = 8 + 2 + 12 * ifd0Entries + 4;
    const std::uint32_t date = exifIfd + 42, ifd1 = date + 20, thumb = ifd1 + 42;
    t.append(r.bigEndian ? "MM" : "II");
    put(42, 2);
    put(8, 4);
    put(ifd0Entries, 2);
    if (r.ifd0SizeType) {
        entry(0x0100, std::uint32_t(r.ifd0SizeType), 1, r.width);
        entry(0x0101, std::uint32_t(r.ifd0SizeType), 1, r.height);
    }
    entry(0x0112, 3, 1, std::uint32_t(r.orientation));
    entry(0x8769, 4, 1, r.exifAt ? r.exifAt : exifIfd);
    put(r.thumbnail.isEmpty() ? 0 : ifd1, 4);
    put(3, 2); // the Exif IFD
    entry(0x9003, 2, 20, date);
    entry(0xA002, std::uint32_t(r.sizeType), 1, r.width);
    entry(0xA003, std::uint32_t(r.sizeType), 1, r.height);
    put(0, 4);
    t.append("2021:07:14 09:30:05", 20); // with its 0
    if (!r.thumbnail.isEmpty()) {
        put(3, 2); // IFD1
        entry(0x0103, 3, 1, 6);
        entry(0x0201, 4, 1, thumb);
        entry(0x0202, 4, 1, std::uint32_t(r.thumbnail.size()));
        put(0, 4);
        t.append(r.thumbnail);
    }
    return QByteArray("Exif\0\0", 6) + t;
}

// An EXIF body of a Canon (little-endian) of width × height whose maker note counts the offset
// of its original decision data from the start of the file, where the TIFF header of the body
// lies at tiffAt: 12 when the EXIF segment comes right after the start of image.
QByteArray canonExifBody(std::uint32_t width, std::uint32_t height, std::uint32_t tiffAt) {
    QByteArray t;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            t.append(char(v >> (8 * i)));
    };
    auto entry = [&](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t v) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
        put(v, 4);
    };
    // the header, IFD0 (8), the make (38), the Exif IFD (44), the maker note (86), its data (104)
    t.append("II");
    put(42, 2);
    put(8, 4);
    put(2, 2);
    entry(0x010F, 2, 6, 38);
    entry(0x8769, 4, 1, 44);
    put(0, 4);
    t.append("Canon", 6);
    put(3, 2);
    entry(0x927C, 7, 18, 86);
    entry(0xA002, 4, 1, width);
    entry(0xA003, 4, 1, height);
    put(0, 4);
    put(1, 2);
    entry(0x0083, 4, 1, tiffAt + 104);
    put(0, 4);
    // the decision data: a mark, version 2, a digest, one record
    t.append(QByteArray(4, '\xFF'));
    put(2, 4);
    for (int i = 0; i < 20; ++i)
        t.append(char(i * 13));
    put(1, 4);
    t.append(QByteArray(32, '\x05'));
    return QByteArray("Exif\0\0", 6) + t;
}

QByteArray be32(std::uint32_t v) {
    QByteArray b;
    for (int shift : {24, 16, 8, 0})
        b.append(char(v >> shift & 0xFF));
    return b;
}

// A small ICC profile (header, one tag: its description) of a colour space ("RGB ", "CMYK",
// "GRAY"), padded to at least minSize, in APP2 chunks of at most chunkSize bytes.
std::vector<Segment> iccChunks(const char* space = "RGB ", int chunkSize = 200, int minSize = 0) {
    const QByteArray text = "Tobrik test profile";
    QByteArray desc = QByteArray("desc") + QByteArray(4, '\0');
    desc += be32(std::uint32_t(text.size() + 1)) + text + '\0';
    desc += QByteArray(4 + 4 + 2 + 1 + 67, '\0'); // no Unicode and no ScriptCode description
    const int size = std::max(128 + 4 + 12 + int(desc.size()), minSize);
    QByteArray header = be32(std::uint32_t(size)) + QByteArray(4, '\0') + be32(0x02100000) +
                        "mntr" + space + "XYZ " + QByteArray(12, '\0') + "acsp" +
                        QByteArray(24, '\0') + QByteArray(4, '\0') + be32(0xF6D6) + be32(0x10000) +
                        be32(0xD32D);
    header += QByteArray(128 - header.size(), '\0');
    QByteArray profile =
        header + be32(1) + "desc" + be32(144) + be32(std::uint32_t(desc.size())) + desc;
    profile += QByteArray(size - profile.size(), '\0');
    const QByteArray id("ICC_PROFILE\0", 12);
    const int count = int((profile.size() + chunkSize - 1) / chunkSize);
    std::vector<Segment> chunks;
    for (int i = 0; i < count; ++i)
        chunks.push_back(
            {0xE2, id + char(i + 1) + char(count) + profile.mid(i * chunkSize, chunkSize)});
    return chunks;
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
        for (const Segment& s : iccChunks("RGB ", 100))
            kept.push_back(s);
        kept.push_back({0xFE, "Holiday, day 3"});
        // what no copy carries: another APP1, a multi-picture index (APP2) and an APP13 without
        // Photoshop's resources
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

// A Photoshop resource block: signature, number, an empty name, the size and the data, padded.
QByteArray resource(int id, const QByteArray& data) {
    QByteArray b = QByteArray("8BIM") + char(id >> 8) + char(id & 0xFF) + QByteArray(2, '\0') +
                   be32(std::uint32_t(data.size())) + data;
    return data.size() % 2 ? b + '\0' : b;
}

// An IPTC dataset of record 2.
QByteArray iptc(int dataset, const QByteArray& text) {
    return QByteArray("\x1C\x02", 2) + char(dataset) + char(text.size() >> 8) +
           char(text.size() & 0xFF) + text;
}

// The whole stream without its APP1 to APP15 and COM segments.
QByteArray stripped(const QByteArray& jpeg) {
    QByteArray out = jpeg.left(2);
    const test::JpegLayout layout = test::parseJpegLayout(jpeg);
    qsizetype at = 2;
    for (const test::JpegSegment& s : layout.segments) {
        const qsizetype length = 4 + s.body.size();
        if (!((s.marker >= 0xE1 && s.marker <= 0xEF) || s.marker == 0xFE))
            out += jpeg.mid(at, length);
        at += length;
    }
    return out + jpeg.mid(at);
}

// What `exiftool -validate` warns of, one text a line.
QSet<QString> warnings(const QString& exiftool, const QString& path) {
    const auto out = test::runTool(exiftool, {"-validate", "-a", "-s", "-Warning", path});
    QSet<QString> set;
    for (const QByteArray& line : out.value_or("?").split('\n'))
        if (line.startsWith("Warning")) // not the summary, "Validate: 3 Warnings"
            set.insert(QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed()));
    return set;
}

// Each kind of metadata in its copy as a photographer's tools read it: only what is still true of
// the new picture, the rest byte for byte, and the picture's own stream untouched.
TEST_F(MetadataTest, ACopyStatesOnlyWhatIsTrueOfTheNewPicture) {
    const QByteArray rgb = photo(600, 400);
    const QByteArray grey =
        tools.encode(test::ppm(test::patternPicture(600, 400, 5)), {"-grayscale"}).value_or("");
    std::vector<std::uint8_t> ink(64 * 48 * 4);
    for (std::size_t i = 0; i < ink.size(); ++i)
        ink[i] = std::uint8_t(i * 7);
    const QByteArray cmyk = test::cmykJpeg(ink, 64, 48);
    ASSERT_FALSE(rgb.isEmpty() || grey.isEmpty());
    const QByteArray oldThumbnail =
        tools.encode(test::ppm(test::patternPicture(160, 107, 9)), {}).value_or("");

    // 255 comments of 64 KiB take all but 49 981 bytes of what a copy keeps: the first chunk of
    // three fits, the other two do not
    const Segment bigComment{0xFE, QByteArray(65533, 'c')};
    std::vector<Segment> comments(255, bigComment);
    const std::vector<Segment> bigProfile = iccChunks("RGB ", 30000, 90000);

    const QByteArray caption = iptc(120, "Harbour at dawn") + iptc(116, "(c) Tobrik Photo");
    const QByteArray photoshop = QByteArray("Photoshop 3.0\0", 14) + resource(0x0404, caption) +
                                 resource(0x040C, QByteArray(28, '\1') + oldThumbnail) +
                                 resource(0x0409, "old") + resource(0x03ED, QByteArray(16, '\2'));
    const QByteArray photoshopKept = QByteArray("Photoshop 3.0\0", 14) + resource(0x0404, caption) +
                                     resource(0x03ED, QByteArray(16, '\2'));

    // inside: more of the description, after the sizes
    auto xmp = [](const char* w, const char* h, const QByteArray& padding,
                  const QByteArray& inside = {}) {
        return QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
               "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
               "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
               "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
               "<rdf:Description rdf:about='' xmlns:exif='http://ns.adobe.com/exif/1.0/' "
               "xmlns:t='http://ns.adobe.com/tiff/1.0/' exif:PixelXDimension='" +
               QByteArray(w) + "' t:ImageWidth=\"" + w + "\"><exif:PixelYDimension>" + h +
               "</exif:PixelYDimension><t:ImageLength>" + h +
               "</t:ImageLength><exif:Note>600</exif:Note>" + inside +
               "</rdf:Description></rdf:RDF>"
               "</x:xmpmeta>" +
               padding + (padding.isEmpty() ? "" : "<?xpacket end='w'?>");
    };
    const QByteArray pad100(100, ' ');
    // a name a camera tool writes, with '/' in it
    const QByteArray tiffEp =
        "<exif:TIFF/EPStandardID>0x01, 0x00, 0x00, 0x00</exif:TIFF/EPStandardID>";
    // the stream without its JFIF header, the segments to come right after its start of image
    auto withoutJfif = [](const QByteArray& jpeg) {
        return jpeg.left(2) + jpeg.mid(4 + (std::uint8_t(jpeg[4]) << 8 | std::uint8_t(jpeg[5])));
    };
    const QByteArray bare = withoutJfif(rgb);

    const ResizeSettings toWidth300{ResizeMode::ProportionalWidth, "300", ""};
    struct Case {
        const char* name;
        QByteArray picture;
        std::vector<Segment> source;
        ResizeSettings settings;
        std::optional<std::vector<Segment>> written; // the copy's segments, where known whole
        QJsonObject tags;     // what exiftool reads from the copy; null: nothing
        bool atStart = false; // the source's segments come right after its start of image
        bool copyJfif = true; // the copy has the JFIF header, and its segments after it
    };
    const QJsonValue none;
    const std::vector<Case> cases = {
        {"RGB with an RGB profile",
         rgb,
         iccChunks("RGB "),
         toWidth300,
         iccChunks("RGB "),
         {{"ICC_Profile:ProfileDescription", "Tobrik test profile"},
          {"ICC-header:ColorSpaceData", "RGB "}}},
        {"CMYK with a CMYK profile",
         cmyk,
         iccChunks("CMYK"),
         toWidth300,
         std::vector<Segment>{},
         {{"ICC_Profile:ProfileDescription", none}, {"File:ColorComponents", 3}}},
        {"grey with a grey profile",
         grey,
         iccChunks("GRAY"),
         toWidth300,
         std::vector<Segment>{},
         {{"ICC_Profile:ProfileDescription", none}, {"File:ColorComponents", 3}}},
        {"a profile in 3 chunks behind 16 MiB of comments",
         rgb,
         [&] {
             std::vector<Segment> all = comments;
             all.insert(all.end(), bigProfile.begin(), bigProfile.end());
             return all;
         }(),
         toWidth300,
         comments,
         {{"ICC_Profile:ProfileDescription", none}}},
        {"IPTC with a caption, a copyright and Photoshop thumbnails",
         rgb,
         {{0xED, photoshop}},
         toWidth300,
         std::vector<Segment>{{0xED, photoshopKept}},
         {{"IPTC:Caption-Abstract", "Harbour at dawn"},
          {"IPTC:CopyrightNotice", "(c) Tobrik Photo"},
          {"Photoshop:PhotoshopThumbnail", none}}},
        {"IFD0 sizes as SHORT, big-endian",
         rgb,
         {{0xE1, exifBody({true, 1, 3, 600, 400, 0, 3})}},
         toWidth300,
         std::vector<Segment>{{0xE1, exifBody({true, 1, 3, 300, 200, 0, 3})}},
         {{"IFD0:ImageWidth", 300}, {"IFD0:ImageHeight", 200}, {"ExifIFD:ExifImageWidth", 300}}},
        {"IFD0 sizes as LONG",
         rgb,
         {{0xE1, exifBody({false, 1, 4, 600, 400, 0, 4})}},
         toWidth300,
         std::vector<Segment>{{0xE1, exifBody({false, 1, 4, 300, 200, 0, 4})}},
         {{"IFD0:ImageWidth", 300}, {"IFD0:ImageHeight", 200}}},
        {"XMP sizes, longer numbers from the padding",
         rgb,
         {{0xE1, xmp("600", "400", pad100)}},
         {ResizeMode::ProportionalWidth, "1200", ""},
         std::vector<Segment>{{0xE1, xmp("1200", "800", QByteArray(98, ' '))}},
         {{"XMP-exif:ExifImageWidth", 1200},
          {"XMP-exif:ExifImageHeight", 800},
          {"XMP-tiff:ImageWidth", 1200},
          {"XMP-tiff:ImageHeight", 800}}},
        {"XMP sizes without padding",
         rgb,
         {{0xE1, xmp("600", "400", "")}},
         {ResizeMode::ProportionalWidth, "30", ""},
         std::vector<Segment>{{0xE1, xmp("30", "20", "")}},
         {{"XMP-exif:ExifImageWidth", 30}, {"XMP-tiff:ImageHeight", 20}}},
        {"sizes as SLONG",
         rgb,
         {{0xE1, exifBody({false, 1, 9, 600, 400, 0, 9})}},
         toWidth300,
         std::vector<Segment>{{0xE1, exifBody({false, 1, 9, 300, 200, 0, 9})}},
         {{"IFD0:ImageWidth", 300},
          {"IFD0:ImageHeight", 200},
          {"ExifIFD:ExifImageWidth", 300},
          {"ExifIFD:ExifImageHeight", 200}}},
        {"sizes as BYTE and SSHORT, big-endian",
         rgb,
         {{0xE1, exifBody({true, 1, 8, 600, 400, 0, 1})}},
         {ResizeMode::ProportionalWidth, "200", ""},
         std::vector<Segment>{{0xE1, exifBody({true, 1, 8, 200, 133, 0, 1})}},
         {{"IFD0:ImageWidth", 200},
          {"IFD0:ImageHeight", 133},
          {"ExifIFD:ExifImageWidth", 200},
          {"ExifIFD:ExifImageHeight", 133}}},
        {"a BYTE that cannot hold the new width",
         rgb,
         {{0xE1, exifBody({false, 1, 4, 600, 400, 0, 1})}},
         toWidth300,
         // IFD0's BYTE width stays as it was (600 cut to a byte); its height and the Exif IFD's
         // LONG sizes are set
         std::vector<Segment>{{0xE1, [&] {
                                   QByteArray b = exifBody({false, 1, 4, 300, 200, 0, 1});
                                   b[6 + 8 + 2 + 8] = char(600 % 256); // IFD0's first entry
                                   return b;
                               }()}},
         {{"IFD0:ImageWidth", 600 % 256},
          {"IFD0:ImageHeight", 200},
          {"ExifIFD:ExifImageWidth", 300}}},
        {"XMP with an element name holding '/'",
         rgb,
         {{0xE1, xmp("600", "400", pad100, tiffEp)}},
         toWidth300,
         std::vector<Segment>{{0xE1, xmp("300", "200", QByteArray(100, ' '), tiffEp)}},
         {{"XMP-exif:ExifImageWidth", 300},
          {"XMP-exif:ExifImageHeight", 200},
          {"XMP-tiff:ImageWidth", 300},
          {"XMP-exif:Tiff", "0x01, 0x00, 0x00, 0x00"}}},
        {"XMP with tiff:ImageHeight, as some tools write the height",
         rgb,
         {{0xE1, xmp("600", "400", pad100, "<t:ImageHeight>400</t:ImageHeight>")}},
         toWidth300,
         std::vector<Segment>{
             {0xE1, xmp("300", "200", QByteArray(100, ' '), "<t:ImageHeight>200</t:ImageHeight>")}},
         {{"XMP-tiff:ImageHeight", 200}}},
        {"XMP with a size in a tag that cannot be read",
         rgb,
         {{0xE1, xmp("600", "400", pad100, "<exif:PixelXDimension/x>4288</exif:PixelXDimension/x>")}},
         toWidth300,
         std::vector<Segment>{
             {0xE1, xmp("600", "400", pad100, "<exif:PixelXDimension/x>4288</exif:PixelXDimension/x>")}},
         {}},
        {"EXIF right after the start of image, with an offset from the file's start",
         bare,
         {{0xE1, canonExifBody(600, 400, 12)}, {0xFE, "Holiday, day 3"}},
         toWidth300,
         std::vector<Segment>{{0xE1, canonExifBody(300, 200, 12)}, {0xFE, "Holiday, day 3"}},
         {{"Canon:OriginalDecisionDataOffset", 116},
          {"Composite:OriginalDecisionData", "(Binary data 64 bytes, use -b option to extract)"},
          {"ExifIFD:ExifImageWidth", 300},
          {"File:Comment", "Holiday, day 3"},
          {"JFIF:JFIFVersion", none}},
         true,
         false},
        {"no JFIF header, a comment before the EXIF",
         bare,
         {{0xFE, "Holiday, day 3"}, {0xE1, exifBody({false, 1, 4, 600, 400})}},
         toWidth300,
         std::vector<Segment>{{0xFE, "Holiday, day 3"}, {0xE1, exifBody({false, 1, 4, 300, 200})}},
         {{"ExifIFD:ExifImageWidth", 300}, {"JFIF:JFIFVersion", "1 1"}},
         true},
        {"a Lab profile",
         rgb,
         iccChunks("Lab "),
         toWidth300,
         iccChunks("Lab "),
         {{"ICC_Profile:ProfileDescription", "Tobrik test profile"},
          {"ICC-header:ColorSpaceData", "Lab "}}},
        {"an XYZ profile in 2 chunks",
         rgb,
         iccChunks("XYZ ", 150),
         toWidth300,
         iccChunks("XYZ ", 150),
         {{"ICC-header:ColorSpaceData", "XYZ "}}},
        {"a profile of two colours",
         rgb,
         iccChunks("2CLR"),
         toWidth300,
         std::vector<Segment>{},
         {{"ICC_Profile:ProfileDescription", none}}},
        {"an EXIF thumbnail, scaled out of proportion",
         rgb,
         {{0xE1, exifBody({false, 1, 4, 600, 400, 0, 0, oldThumbnail})}},
         {ResizeMode::Both, "300", "300"},
         std::nullopt,
         {{"ExifIFD:ExifImageWidth", 300},
          {"ExifIFD:ExifImageHeight", 300},
          {"IFD1:Compression", 6},
          {"ExifIFD:DateTimeOriginal", "2021:07:14 09:30:05"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray plainOut =
            ScaleImageFile(put("plain.jpg", c.picture), c.settings).value_or("");
        ASSERT_FALSE(plainOut.isEmpty());
        const QString source =
            put("photo.jpg", c.atStart ? c.picture.left(2) + joined(c.source) + c.picture.mid(2)
                                       : withSegments(c.picture, joined(c.source)));
        const QString target = dir.filePath("photo_out.jpg");
        ResizeImageFile(source, target, c.settings);
        const QByteArray out = test::readAll(target);
        EXPECT_TRUE(test::sameBytes(stripped(out), c.copyJfif ? plainOut : withoutJfif(plainOut)));
        if (c.written) {
            const QByteArray written = joined(*c.written);
            EXPECT_TRUE(test::sameBytes(out, c.copyJfif ? withSegments(plainOut, written)
                                                        : plainOut.left(2) + written +
                                                              withoutJfif(plainOut).mid(2)));
        }

        QStringList names = {"-j", "-n", "-G1", "-a"};
        for (auto it = c.tags.begin(); it != c.tags.end(); ++it)
            names << "-" + it.key().section(':', 1);
        const QJsonDocument json =
            QJsonDocument::fromJson(test::runTool(exiftool, names << target).value_or(""));
        const QJsonObject tags = json.array().at(0).toObject();
        for (auto it = c.tags.begin(); it != c.tags.end(); ++it) {
            if (it.value().isNull())
                EXPECT_FALSE(tags.contains(it.key())) << it.key().toStdString();
            else
                EXPECT_EQ(tags.value(it.key()), it.value()) << it.key().toStdString();
        }
        const QSet<QString> before = warnings(exiftool, source), after = warnings(exiftool, target);
        for (const QString& w : after)
            EXPECT_TRUE(before.contains(w)) << "new warning: " << w.toStdString();
    }

    // The thumbnail of the last case is one of the new, square picture, and the old one is gone.
    const QByteArray out = test::readAll(dir.filePath("photo_out.jpg"));
    EXPECT_FALSE(out.contains(oldThumbnail.right(64))); // its scan's end
    const auto thumbnail =
        test::runTool(exiftool, {"-b", "-ThumbnailImage", dir.filePath("photo_out.jpg")});
    ASSERT_TRUE(thumbnail && !thumbnail->isEmpty());
    const auto small = tools.decode(*thumbnail);
    const auto picture = tools.decode(out);
    ASSERT_TRUE(small && picture);
    ASSERT_EQ(QSize(small->width, small->height), QSize(160, 160));
    // nearest neighbour of the new picture, as far as two encodings at quality 90 keep colours
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{150, 20}, std::pair{80, 80},
                               std::pair{20, 150}, std::pair{150, 150}}) {
        const test::Rgb a = small->at(x, y), b = picture->at(x * 300 / 160, y * 300 / 160);
        EXPECT_NEAR(a.r, b.r, 40) << x << "," << y;
        EXPECT_NEAR(a.g, b.g, 40) << x << "," << y;
        EXPECT_NEAR(a.b, b.b, 40) << x << "," << y;
    }
}

// A colour profile is kept whole when it names a colour model of three channels, which the copy's
// pixels have, and dropped when it names another one or its chunks do not make one profile.
TEST_F(MetadataTest, ACopyKeepsAProfileOfThreeChannels) {
    const QByteArray jfif = photo(64, 48);
    const ResizeSettings settings{ResizeMode::ProportionalWidth, "32", ""};
    const QByteArray plainOut = ScaleImageFile(put("plain.jpg", jfif), settings).value_or("");
    ASSERT_FALSE(plainOut.isEmpty());
    auto renumbered = [](std::vector<Segment> chunks, std::size_t i, int number, int count) {
        chunks[i].body[12] = char(number);
        chunks[i].body[13] = char(count);
        return chunks;
    };
    const std::vector<Segment> three = iccChunks("RGB ", 100); // in 3 chunks
    struct Case {
        const char* name;
        std::vector<Segment> profile;
        bool kept;
    };
    std::vector<Case> cases;
    for (const char* space :
         {"RGB ", "Lab ", "XYZ ", "Luv ", "YCbr", "Yxy ", "HSV ", "HLS ", "CMY ", "3CLR"})
        cases.push_back({space, iccChunks(space), true});
    for (const char* space : {"GRAY", "CMYK", "2CLR", "4CLR", "5CLR", "FCLR", "rgb ", "    "})
        cases.push_back({space, iccChunks(space), false});
    cases.push_back({"3 chunks", three, true});
    cases.push_back({"a chunk missing", {three[0], three[2]}, false});
    cases.push_back({"a chunk twice", {three[0], three[1], three[1], three[2]}, false});
    cases.push_back({"a chunk numbered 0", renumbered(three, 1, 0, 3), false});
    cases.push_back({"a chunk past the count", renumbered(three, 2, 4, 3), false});
    cases.push_back({"counts that differ", renumbered(three, 1, 2, 4), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = put("profile.jpg", withSegments(jfif, joined(c.profile)));
        EXPECT_TRUE(test::sameBytes(ScaleImageFile(source, settings),
                                    c.kept ? withSegments(plainOut, joined(c.profile)) : plainOut));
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

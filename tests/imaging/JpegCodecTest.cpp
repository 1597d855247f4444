// JPEG over libjpeg: the encoder's exact settings, decoding equal to the reference decoder, the
// codec's message codes, and no exception through its frames.
#include "imaging/JpegCodec.h"
#include "CmykJpeg.h"
#include "HostileFiles.h"
#include "ImageTestSupport.h"
#include "imaging/Scale.h"
#include "platform/Error.h"
#include "WholeFileCodecs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <jerror.h>
#include <jpeglib.h>
#include <stop_token>

namespace tobrik::imaging {
namespace {

using test::Picture;
using test::pictureOf;
using test::Rgb;

Raster rasterOf(const Picture& p) {
    Raster r(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint8_t* d = r.row(y) + 3 * x;
            d[0] = p.at(x, y).r;
            d[1] = p.at(x, y).g;
            d[2] = p.at(x, y).b;
        }
    return r;
}

QString errorOf(auto&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

// The JPEG standard's example quantisation tables, which libjpeg scales by quality; natural order.
// clang-format off
constexpr int kLuminance[64] = {
    16, 11, 10, 16,  24,  40,  51,  61,
    12, 12, 14, 19,  26,  58,  60,  55,
    14, 13, 16, 24,  40,  57,  69,  56,
    14, 17, 22, 29,  51,  87,  80,  62,
    18, 22, 37, 56,  68, 109, 103,  77,
    24, 35, 55, 64,  81, 104, 113,  92,
    49, 64, 78, 87, 103, 121, 120, 101,
    72, 92, 95, 98, 112, 100, 103,  99};
constexpr int kChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99,
    18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99,
    47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99};
// The order in which a DQT segment lists the 64 entries.
constexpr int kZigzag[64] = {
     0,  1,  8, 16,  9,  2,  3, 10, 17, 24, 32, 25, 18, 11,  4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,  6,  7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// clang-format on

// A DQT body for one table at quality 90: each entry (entry × 20 + 50) div 100, at least 1.
QByteArray qualityTable(int id, const int (&base)[64]) {
    QByteArray t(1, char(id));
    for (int k = 0; k < 64; ++k)
        t.append(char(std::max(1, (base[kZigzag[k]] * 20 + 50) / 100)));
    return t;
}

// The JPEG standard's example Huffman tables: code counts by length, then the values. The AC tables
// list their short codes' values; the 16-bit codes take every other value in ascending order.
QByteArray huffmanTable(int classAndId) {
    static const std::vector<int> dcBitsL = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    static const std::vector<int> dcBitsC = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    static const std::vector<int> acBitsL = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
    static const std::vector<int> acBitsC = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
    static const std::vector<int> acHeadL = {
        0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13,
        0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42,
        0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82};
    static const std::vector<int> acHeadC = {
        0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
        0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
        0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1};
    const bool ac = classAndId & 0x10, chroma = classAndId & 1;
    const std::vector<int>& bits = ac ? (chroma ? acBitsC : acBitsL) : (chroma ? dcBitsC : dcBitsL);
    std::vector<int> values;
    if (!ac) {
        for (int v = 0; v < 12; ++v)
            values.push_back(v);
    } else {
        values = chroma ? acHeadC : acHeadL;
        std::vector<bool> used(256, false);
        for (int v : values)
            used[std::size_t(v)] = true;
        for (int run = 0; run < 16; ++run)
            for (int size = 1; size <= 10; ++size)
                if (!used[std::size_t(run << 4 | size)])
                    values.push_back(run << 4 | size);
        if (!used[0x00])
            values.push_back(0x00);
        if (!used[0xf0])
            values.push_back(0xf0);
        std::sort(values.begin() + qsizetype(chroma ? acHeadC.size() : acHeadL.size()),
                  values.end());
    }
    QByteArray t(1, char(classAndId));
    for (int b : bits)
        t.append(char(b));
    for (int v : values)
        t.append(char(v));
    return t;
}

// Checks everything the encoder is told to write, and that nothing else is there.
void expectFixedSettings(const QByteArray& jpeg, int width, int height) {
    const test::JpegLayout l = test::parseJpegLayout(jpeg);
    EXPECT_TRUE(l.startsWithSoi);
    EXPECT_TRUE(l.endsWithEoi);
    EXPECT_TRUE(l.markersAfterScan.empty()) << "no restart markers";
    std::vector<int> order;
    QByteArray dqt, dht;
    for (const test::JpegSegment& s : l.segments) {
        order.push_back(s.marker);
        if (s.marker == 0xE0) {
            // JFIF\0, version 1.01, unit 0, density 1 × 1, no thumbnail
            EXPECT_EQ(s.body, QByteArray("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14));
        } else if (s.marker == 0xDB) {
            dqt += s.body;
        } else if (s.marker == 0xC4) {
            dht += s.body;
        } else if (s.marker == 0xC0) {
            const QByteArray expected =
                QByteArray("\x08", 1) + char(height >> 8) + char(height & 0xFF) + char(width >> 8) +
                char(width & 0xFF) + QByteArray("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
            EXPECT_EQ(s.body.toHex(), expected.toHex()) << "baseline, 8 bits, 4:2:0 YCbCr";
        } else if (s.marker == 0xDA) {
            EXPECT_EQ(s.body.toHex(),
                      QByteArray("\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00", 10).toHex());
        }
    }
    // SOI, then JFIF, the tables, the frame and the scan: no other application marker, no
    // comment, no restart interval, no progressive or arithmetic frame.
    EXPECT_EQ(order, (std::vector<int>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
    EXPECT_EQ(dqt.toHex(), (qualityTable(0, kLuminance) + qualityTable(1, kChrominance)).toHex());
    EXPECT_EQ(dht.toHex(),
              (huffmanTable(0x00) + huffmanTable(0x10) + huffmanTable(0x01) + huffmanTable(0x11))
                  .toHex());
}

TEST(JpegCodec, EncodesWithExactlyTheFixedSettings) {
    for (QSize size : {QSize(37, 23), QSize(1, 1), QSize(16, 16), QSize(300, 7)}) {
        const JpegStream s =
            encodeJpeg(rasterOf(test::patternPicture(size.width(), size.height())));
        SCOPED_TRACE(size.width());
        expectFixedSettings(s.bytes(), size.width(), size.height());
    }
}

TEST(JpegCodec, EncodingEqualsTheReferenceEncoderByteForByte) {
    const test::ReferenceTools tools;
    for (QSize size : {QSize(37, 23), QSize(1, 1), QSize(64, 48), QSize(301, 7)}) {
        const Picture p = test::patternPicture(size.width(), size.height(), size.width());
        const auto reference = tools.encode90(test::ppm(p));
        ASSERT_TRUE(reference);
        EXPECT_TRUE(test::sameBytes(encodeJpeg(rasterOf(p)).toByteArray(), reference))
            << size.width();
    }
}

TEST(JpegCodec, DecodingEqualsTheReferenceDecoderForEveryKindOfStream) {
    const test::ReferenceTools tools;
    const QByteArray ppm = test::ppm(test::patternPicture(61, 45, 3));
    const std::vector<QStringList> kinds = {
        {},                              // baseline 4:2:0, quality 75
        {"-sample", "1x1"},              // 4:4:4
        {"-sample", "2x1"},              // 4:2:2
        {"-progressive"},                // block smoothing applies
        {"-grayscale"},                  // one component
        {"-restart", "1"},               // restart markers
        {"-arithmetic"},                 // arithmetic coding
        {"-quality", "20", "-optimize"}, // optimised Huffman tables
        {"-rgb"},                        // stored as RGB, without YCbCr
    };
    for (const QStringList& args : kinds) {
        const auto jpeg = tools.encode(ppm, args);
        ASSERT_TRUE(jpeg) << args.join(' ').toStdString();
        const auto reference = tools.decode(*jpeg);
        ASSERT_TRUE(reference);
        const QImage ours = decodeJpegImage(*jpeg);
        EXPECT_EQ(ours.format(), args == QStringList{"-grayscale"} ? QImage::Format_Grayscale8
                                                                   : QImage::Format_RGB888);
        EXPECT_TRUE(pictureOf(ours) == *reference) << args.join(' ').toStdString();
    }
}

TEST(JpegCodec, HeaderGivesTheStoredSize) {
    const JpegHeader h =
        readJpegHeader(encodeJpeg(rasterOf(test::patternPicture(301, 7))).toByteArray());
    EXPECT_EQ(h.width, 301);
    EXPECT_EQ(h.height, 7);
    EXPECT_EQ(h.components, 3);
}

QByteArray smallJpeg() {
    return encodeJpeg(rasterOf(test::patternPicture(40, 30))).toByteArray();
}

// The offset of the frame header's body (after FFC0 and the length).
qsizetype frameBody(const QByteArray& jpeg) {
    return jpeg.indexOf(QByteArray("\xFF\xC0", 2)) + 4;
}

TEST(JpegCodec, TheCodecsMessageCodesReachTheUser) {
    // not a JPEG stream at all
    EXPECT_EQ(errorOf([] { readJpegHeader(QByteArray("BM\x10\x00\x00\x00", 6)); }),
              "JPEG error #53");
    // nothing to read
    EXPECT_EQ(errorOf([] { decodeJpegImage(QByteArray()); }), "JPEG error #42");
    // a width above 65500
    QByteArray wide = smallJpeg();
    wide[frameBody(wide) + 3] = char(0xFF);
    wide[frameBody(wide) + 4] = char(0xFF);
    EXPECT_EQ(errorOf([&] { readJpegHeader(wide); }), "JPEG error #41");
    // samples of 12 bits
    QByteArray deep = smallJpeg();
    deep[frameBody(deep)] = 12;
    EXPECT_EQ(errorOf([&] { readJpegHeader(deep); }), "JPEG error #15");
    // cut short inside the header
    EXPECT_TRUE(errorOf([] { readJpegHeader(smallJpeg().left(100)); }).startsWith("JPEG error #"));
}

TEST(JpegCodec, AStreamCutShortInItsDataStillDecodes) {
    const QByteArray jpeg = smallJpeg();
    const QImage image = decodeJpegImage(jpeg.left(jpeg.size() * 2 / 3));
    EXPECT_EQ(image.size(), QSize(40, 30));
}

TEST(JpegCodec, AnImageTooWideToEncodeFailsWithTheCodecsCode) {
    Raster wide(65501, 1);
    wide.fill(0x80);
    EXPECT_EQ(errorOf([&] { encodeJpeg(wide); }), "JPEG error #41");
}

TEST(JpegCodec, CmykIsConvertedToRgb) {
    // stored inverted: 255 means no ink. Cyan-free, full magenta, yellow-free, no black: magenta.
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < 16 * 16; ++i)
        samples.insert(samples.end(), {255, 0, 255, 255});
    const QByteArray jpeg = test::cmykJpeg(samples, 16, 16);
    ASSERT_TRUE(test::parseJpegLayout(jpeg).segments.size() > 0);
    const QImage image = decodeJpegImage(jpeg);
    ASSERT_EQ(image.size(), QSize(16, 16));
    const QRgb c = image.pixel(8, 8);
    EXPECT_NEAR(qRed(c), 255, 3);
    EXPECT_NEAR(qGreen(c), 0, 3);
    EXPECT_NEAR(qBlue(c), 255, 3);
}

// What scaling gives when every source row is decoded and converted: the whole decoded picture
// sampled at the nearest source pixels, and encoded.
QByteArray scaledFromTheWholePicture(const Picture& whole, int width, int height) {
    const std::vector<std::int32_t> columns = nearestIndices(whole.width, width);
    const std::vector<std::int32_t> rows = nearestIndices(whole.height, height);
    Raster scaled(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb p = whole.at(columns[std::size_t(x)], rows[std::size_t(y)]);
            std::uint8_t* d = scaled.row(y) + 3 * x;
            d[0] = p.r;
            d[1] = p.g;
            d[2] = p.b;
        }
    return encodeJpeg(scaled).toByteArray();
}

std::vector<std::uint8_t> cmykSamples(int w, int h) {
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            samples.insert(samples.end(), {std::uint8_t(x * 7 + y), std::uint8_t(y * 5 ^ x),
                                           std::uint8_t(x * y), std::uint8_t(255 - x - 2 * y)});
    return samples;
}

// Scaling reads only the source rows it samples (skipping the others), or upsamples and converts
// the stored components only at the sampled pixels, and transforms only the blocks a sampled
// pixel reads: either way the new image must be byte for byte the one sampled from the whole
// decoded picture, for every sampling and colour model, at new sizes from far below the source
// to the full size and beyond.
TEST(JpegCodec, ScalingEqualsSamplingTheWholeDecodedPicture) {
    const test::ReferenceTools tools;
    struct Kind {
        const char* name;
        QSize size;
        QStringList args; // for cjpeg; empty name of a colour model: made in-process
    };
    const std::vector<Kind> kinds = {
        {"4:2:0", {250, 190}, {}},
        {"4:2:2", {250, 190}, {"-sample", "2x1"}},
        {"4:4:4", {250, 190}, {"-sample", "1x1"}},
        {"4:4:0", {250, 190}, {"-sample", "1x2"}},
        {"4:1:1", {250, 190}, {"-sample", "4x1"}},
        {"mixed", {250, 190}, {"-sample", "2x2,2x1,1x2"}},
        {"mixed, luma not the largest", {250, 190}, {"-sample", "1x1,2x2,1x1"}},
        {"grey", {250, 190}, {"-grayscale"}},
        {"progressive", {250, 190}, {"-progressive"}},
        {"progressive 4:2:2", {250, 190}, {"-progressive", "-sample", "2x1"}},
        {"progressive grey", {250, 190}, {"-progressive", "-grayscale"}},
        {"RGB-coded", {250, 190}, {"-rgb"}},
        {"arithmetic", {250, 190}, {"-arithmetic"}},
        {"arithmetic progressive", {250, 190}, {"-arithmetic", "-progressive"}},
        {"restart every row", {250, 190}, {"-restart", "1"}},
        {"restart every 3 blocks", {250, 190}, {"-restart", "3B"}},
        {"quality 100", {250, 190}, {"-quality", "100"}},
        {"odd", {61, 45}, {}},
        {"4:2:0 four columns", {4, 61}, {}},
        {"4:2:0 five columns", {5, 61}, {}},
        {"4:2:2 three columns", {3, 61}, {"-sample", "2x1"}},
        {"4:4:0 one column", {1, 61}, {"-sample", "1x2"}},
        {"4 x 2", {33, 61}, {"-sample", "4x2"}},
        {"1 x 4", {9, 61}, {"-sample", "1x4"}},
        {"mixed, narrow", {3, 61}, {"-sample", "1x1,2x2,1x1"}},
        {"odd 4:1:1", {61, 45}, {"-sample", "4x1"}},
        {"tiny", {3, 2}, {}},
        {"one pixel", {1, 1}, {}},
        {"one row", {97, 1}, {}},
        {"one column", {1, 97}, {"-progressive"}},
        {"CMYK", {250, 190}, {"cmyk"}},
        {"CMYK without Adobe's marker", {61, 45}, {"plain cmyk"}},
        {"YCCK", {250, 190}, {"ycck"}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const int w = kind.size.width(), h = kind.size.height();
        QByteArray jpeg;
        if (kind.args == QStringList{"cmyk"} || kind.args == QStringList{"plain cmyk"})
            jpeg = test::cmykJpeg(cmykSamples(w, h), w, h, JCS_CMYK, kind.args[0] == "cmyk");
        else if (kind.args == QStringList{"ycck"})
            jpeg = test::cmykJpeg(cmykSamples(w, h), w, h, JCS_YCCK);
        else
            jpeg = tools.encode(test::ppm(test::patternPicture(w, h, 5)), kind.args).value_or("");
        ASSERT_FALSE(jpeg.isEmpty());
        // The reference decoder's picture; CMYK, which it gives as ink, decoded whole by ours.
        const bool ink = kind.args.size() == 1 && kind.args[0].endsWith("k");
        const std::optional<Picture> whole =
            ink ? pictureOf(decodeJpegImage(jpeg)) : tools.decode(jpeg);
        ASSERT_TRUE(whole);
        const MemorySource file(jpeg);
        const JpegHeader header = readJpegHeader(file);
        std::vector<QSize> sizes = {QSize(w, h),
                                    QSize(w, (h + 1) / 2),
                                    QSize((w + 2) / 3, (h + 6) / 7),
                                    QSize((w + 16) / 17, (h + 30) / 31),
                                    QSize(1, 1),
                                    QSize(w * 2 + 1, h * 3 / 2 + 1)};
        // Small enough that whole blocks hold no sampled pixel, of luma and then of chroma too.
        for (const int by : {8, 12, 16, 30})
            sizes.push_back(QSize(std::max(1, w / by), std::max(1, h / by)));
        for (const QSize to : sizes) {
            SCOPED_TRACE(QString("%1x%2").arg(to.width()).arg(to.height()).toStdString());
            const QByteArray expected = scaledFromTheWholePicture(*whole, to.width(), to.height());
            for (const JpegScalePath path :
                 {JpegScalePath::Cheapest, JpegScalePath::Rows, JpegScalePath::Components}) {
                SCOPED_TRACE(int(path));
                MemoryBudget budget(memoryLimit());
                const JpegStream scaled =
                    scaleJpeg(file, header, to.width(), to.height(), budget, {}, path);
                EXPECT_TRUE(test::sameBytes(scaled.toByteArray(), expected));
            }
        }
    }
}

// Rows after the last one sampled are still read, on either path: a fault there fails the
// scaling as before.
TEST(JpegCodec, AFaultAfterTheLastSampledRowStillFails) {
    const test::ReferenceTools tools;
    for (const QStringList& args : {QStringList{}, QStringList{"-progressive"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        QByteArray jpeg =
            tools.encode(test::ppm(test::patternPicture(64, 200, 2)), args).value_or("");
        ASSERT_TRUE(jpeg.endsWith("\xFF\xD9"));
        // a quantisation table numbered 15 just before the end of the image
        jpeg.insert(jpeg.size() - 2, QByteArray("\xFF\xDB\x00\x43\x0F", 5) + QByteArray(64, 1));
        const MemorySource file(jpeg);
        const JpegHeader header = readJpegHeader(file);
        for (const JpegScalePath path : {JpegScalePath::Rows, JpegScalePath::Components}) {
            MemoryBudget budget(memoryLimit());
            EXPECT_EQ(errorOf([&] { scaleJpeg(file, header, 8, 1, budget, {}, path); }),
                      QString("JPEG error #%1").arg(int(JERR_DQT_INDEX)));
        }
    }
}

// A file rewritten in place after its header was read (by another program, between a worker's
// look at it and its scaling) holds another picture than the header said: its rows are never
// sampled at the columns of the old one, they are refused with the codec's code.
TEST(JpegCodec, AFileRewrittenSinceItsHeaderWasReadIsRefused) {
    const test::ReferenceTools tools;
    for (const QStringList& args : {QStringList{}, QStringList{"-progressive"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const auto before = tools.encode(test::ppm(test::patternPicture(400, 300, 3)), args);
        const auto now = tools.encode(test::ppm(test::patternPicture(40, 30, 3)), args);
        ASSERT_TRUE(before && now);
        const JpegHeader header = readJpegHeader(*before);
        const MemorySource file(*now);
        const QString refused = QString("JPEG error #%1").arg(int(JERR_BAD_STATE));
        for (const JpegScalePath path : {JpegScalePath::Rows, JpegScalePath::Components}) {
            MemoryBudget budget(memoryLimit());
            EXPECT_EQ(errorOf([&] { scaleJpeg(file, header, 300, 200, budget, {}, path); }),
                      refused);
        }
        MemoryBudget budget(memoryLimit());
        EXPECT_EQ(errorOf([&] {
                      decodeJpegPreview(file, header, {217, 162}, budget, {}, 100);
                  }),
                  refused);
    }
}

// A stream of noise, too large to be read in one piece by the decoder's source.
QByteArray noiseJpeg(bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 400;
    c.image_height = 300;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(400 * 3);
    std::uint32_t seed = 12345;
    while (c.next_scanline < c.image_height) {
        for (auto& v : row) {
            seed = seed * 1664525u + 1013904223u;
            v = std::uint8_t(seed >> 24);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray result(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return result;
}

// A file whose reads fail with err from a chosen offset on, as a failing disk or a network file
// system that goes away does.
class FailingFile final : public ByteSource {
  public:
    FailingFile(const QByteArray& data, std::int64_t failAt, int err)
        : data_(data), memory_(data_), failAt_(failAt), err_(err) {}
    std::int64_t size() const override { return data_.size(); }
    std::int64_t readAt(std::int64_t offset, void* out, std::size_t n) const noexcept override {
        if (offset + std::int64_t(n) > failAt_)
            return -1;
        return memory_.readAt(offset, out, n);
    }
    [[noreturn]] void throwReadError() const override {
        throw cannotOpenError(QStringLiteral("/photos/p.jpg"), systemErrorText(err_));
    }

  private:
    QByteArray data_;
    MemorySource memory_;
    std::int64_t failAt_;
    int err_;
};

// The reason of a failed read survives libjpeg's jump back out of its frames, in the header, in
// the scans of a progressive stream, in the rows, and in the preview's reduced decoding; it never
// turns into the codec's bare "read error" code. (The library is built optimised, as the program
// is: that is where a local changed after setjmp loses its value.)
TEST(JpegCodec, AFailedReadGivesTheSystemsReason) {
    const QByteArray baseline = noiseJpeg(false), progressive = noiseJpeg(true);
    ASSERT_GT(baseline.size(), 100000);
    ASSERT_GT(progressive.size(), 100000);
    struct Case {
        const char* what;
        const QByteArray* data;
        std::int64_t failAt; // past the first piece the decoder reads: the header reads
        int err;
        QString text;
        std::function<void(const ByteSource&)> call;
    };
    const auto scale = [](const ByteSource& f) {
        MemoryBudget budget(memoryLimit());
        scaleJpeg(f, readJpegHeader(f), 50, 40, budget);
    };
    const auto decodeAll = [](const ByteSource& f) {
        decodeJpegAll(f, readJpegHeader(f), MemoryBudget(memoryLimit()));
    };
    const auto preview = [](const ByteSource& f) {
        MemoryBudget budget(memoryLimit());
        decodeJpegReduced(f, QSize(50, 40), budget);
    };
    const QString eio = QStringLiteral("Cannot open file \"/photos/p.jpg\". Input/output error");
#ifdef ESTALE
    const int kStale = ESTALE;
    const QString estale = QStringLiteral("Cannot open file \"/photos/p.jpg\". Stale file handle");
#else // Windows' C library has no ESTALE: another reason of its own stands in
    const int kStale = ENOLCK;
    const QString estale = QStringLiteral("Cannot open file \"/photos/p.jpg\". No locks available");
#endif
    const std::vector<Case> cases = {
        {"header", &baseline, 0, EIO, eio, [](const ByteSource& f) { readJpegHeader(f); }},
        {"rows", &baseline, 100000, kStale, estale, scale},
        {"rows, nothing drawn", &baseline, 100000, EIO, eio, decodeAll},
        {"scans", &progressive, 100000, EIO, eio, scale},
        {"preview rows", &baseline, 100000, kStale, estale, preview},
        {"preview scans", &progressive, 100000, EIO, eio, preview},
    };
    for (const Case& c : cases) {
        const FailingFile file(*c.data, c.failAt, c.err);
        EXPECT_EQ(errorOf([&] { c.call(file); }), c.text) << c.what;
    }
    // the same calls read the whole file when nothing fails
    const MemorySource whole(baseline);
    EXPECT_EQ(errorOf([&] { scale(whole); }), "(no error)");
}

// The preview's decoding hears a stop while libjpeg works through the scans, between rows of
// blocks: here the stop comes with the decoder's second read of the file, and the decoding
// ends with no picture, long before the stream does.
TEST(JpegCodec, APreviewStopsInsideTheDecoding) {
    // its last scan repeated, for a stream of many of the source's reads
    const QByteArray jpeg = test::withScans(noiseJpeg(true), 40);
    ASSERT_GT(jpeg.size(), 6 * 65536);
    struct StoppingFile final : ByteSource {
        explicit StoppingFile(const QByteArray& data) : memory(data), size_(data.size()) {}
        MemorySource memory;
        std::int64_t size_;
        std::stop_source stop;
        mutable std::int64_t furthest = 0;
        std::int64_t size() const override { return size_; }
        std::int64_t readAt(std::int64_t offset, void* out, std::size_t n) const noexcept override {
            if (offset >= 65536)
                const_cast<std::stop_source&>(stop).request_stop();
            furthest = std::max(furthest, offset + std::int64_t(n));
            return memory.readAt(offset, out, n);
        }
        [[noreturn]] void throwReadError() const override { memory.throwReadError(); }
    } file(jpeg);
    const JpegHeader header = readJpegHeader(jpeg);
    MemoryBudget budget(memoryLimit());
    bool stopped = false;
    try {
        decodeJpegPreview(file, header, {100, 75}, budget, StopRequest(file.stop.get_token()), 100);
    } catch (const Stopped&) {
        stopped = true;
    }
    EXPECT_TRUE(stopped);
    EXPECT_LE(file.furthest, 3 * 65536) << "of " << jpeg.size() << " bytes";
}

} // namespace
} // namespace tobrik::imaging

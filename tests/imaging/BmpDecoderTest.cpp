// Every bitmap variant decodes to the picture it holds; malformed files give the user's texts.
#include "imaging/BmpDecoder.h"
#include "BmpVariants.h"
#include "platform/Error.h"
#include "WholeFileCodecs.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <memory>

namespace tobrik::imaging {
namespace {

using test::BmpRecipe;
using test::Picture;
using test::pictureOf;
using test::Rgb;

// Copies a Raster's packed rows, three bytes per pixel, into a Picture so it can be compared with
// expected pictures; the three bytes go into the Rgb fields in stored order.
Picture pictureOf(const Raster& r) {
    Picture p(r.width(), r.height());
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
            const std::uint8_t* s = r.row(y) + 3 * x;
            p.at(x, y) = {s[0], s[1], s[2]};
        }
    return p;
}

class BmpVariantDecoding : public ::testing::TestWithParam<test::BmpVariant> {};

// Each variant is built from its recipe, its layout is read, and the decoded raster is compared
// with the whole expected picture.
TEST_P(BmpVariantDecoding, GivesThePictureItHolds) {
    const QByteArray file = test::makeBmp(GetParam().recipe);
    const BmpLayout layout = readBmpLayout(file);
    EXPECT_EQ(layout.width, GetParam().recipe.width);
    EXPECT_EQ(layout.height, GetParam().recipe.height); // positive also when stored top-down
    EXPECT_TRUE(pictureOf(decodeBmp(file, layout)) == GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Variants, BmpVariantDecoding, ::testing::ValuesIn(test::bmpVariants()),
                         [](const auto& info) { return info.param.name; });

// Our own direct-colour decoding agrees with Qt's reader wherever that reader is right (40-byte
// and longer Windows headers it knows, masks of up to 8 bits).
TEST(BmpDecoder, DirectColourAgreesWithQtsReader) {
    int compared = 0;
    for (const test::BmpVariant& v : test::bmpVariants()) {
        const BmpRecipe& s = v.recipe;
        // Only these Windows header sizes are compared; for any other size this test does not take
        // Qt's reader as the reference.
        const bool qtKnowsHeader =
            s.headerSize == 40 || s.headerSize == 64 || s.headerSize == 108 || s.headerSize == 124;
        // Bitfield masks are narrow when all three together fit in 24 bits; non-bitfield files
        // always pass this check.
        const bool narrowMasks = s.compression != test::BiBitfields ||
                                 (s.masks[0] | s.masks[1] | s.masks[2]) <= 0xFFFFFF;
        // Indexed depths below 16 bits, unknown headers and wide masks are passed over, so only
        // direct-colour files Qt reads correctly are compared.
        if (s.bits < 16 || !qtKnowsHeader || !narrowMasks || s.masks[0] == 0x3FF00000)
            continue;
        QByteArray file = test::makeBmp(s);
        QBuffer device(&file);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device, "bmp");
        const QImage qt = reader.read();
        ASSERT_FALSE(qt.isNull()) << v.name;
        EXPECT_TRUE(pictureOf(qt) == pictureOf(decodeBmp(file, readBmpLayout(file)))) << v.name;
        ++compared;
    }
    // Guards against the filter quietly skipping too much: at least 20 variants must have been
    // compared.
    EXPECT_GE(compared, 20);
}

TEST(BmpDecoder, OS2SizesAreUnsigned) {
    BmpRecipe s;
    s.headerSize = 12;
    s.bits = 1;
    s.width = 40000; // past the range of a signed 16-bit number
    s.height = 2;
    s.palette = {Rgb{0, 0, 0}, Rgb{255, 255, 255}};
    // Every pixel is index 1 except the last one of each row (x = 39999), so a width misread as a
    // signed 16-bit number would move or lose that marker.
    for (int i = 0; i < s.width * s.height; ++i)
        s.values.push_back(i % 40000 == 39999 ? 0 : 1);
    const QByteArray file = test::makeBmp(s);
    const Raster r = decodeBmp(file, readBmpLayout(file));
    ASSERT_EQ(r.width(), 40000);
    ASSERT_EQ(r.height(), 2);
    EXPECT_TRUE(pictureOf(r) == test::expectedPicture(s));
}

// Empty input is not an error: the layout is empty with both sides 0, and decoding gives an empty
// raster.
TEST(BmpDecoder, AnEmptyFileIsAnImageWithoutPixels) {
    const BmpLayout layout = readBmpLayout(QByteArray());
    EXPECT_TRUE(layout.empty());
    EXPECT_EQ(layout.width, 0);
    EXPECT_EQ(layout.height, 0);
    EXPECT_TRUE(decodeBmp(QByteArray(), layout).empty());
}

// The AND rule of two-colour bitmaps combines what shrinks and repeats what grows.
TEST(BmpDecoder, AndRuleOnlyShrinksAlongTheSideThatShrinks) {
    BmpRecipe s;
    s.width = 4;
    s.height = 2;
    s.bits = 1;
    s.palette = {{255, 255, 255}, {15, 15, 15}};
    s.values = {0, 0, 0, 0, 0, 1, 0, 0}; // one grey pixel at (1, 1)
    const QByteArray file = test::makeBmp(s);
    const MemorySource source(file);
    const BmpLayout layout = readBmpLayout(source);
    MemoryBudget budget(memoryLimit());
    // Going from 4 by 2 to 2 by 4 pairs up columns and repeats rows. Paired colours are ANDed, so
    // white 0xFF with grey 0x0F gives 0x0F.
    BmpScaler scaler(source, layout, 2, 4, budget); // narrower, but taller
    // columns 0-1 go to 0, rows repeat: 0, 0, 1, 1
    const int expected[4][2] = {{0xFF, 0xFF}, {0xFF, 0xFF}, {0x0F, 0xFF}, {0x0F, 0xFF}};
    // Only the first byte of each output pixel is checked: pixel 0 at row[0] and pixel 1 at
    // row[3].
    for (int y = 0; y < 4; ++y) {
        const std::uint8_t* row = scaler.row(y);
        EXPECT_EQ(row[0], expected[y][0]) << y;
        EXPECT_EQ(row[3], expected[y][1]) << y;
    }
}

// A scaler made from a layout that is gone by the time its rows are asked for: the layout of a
// header read in a helper whose frame is then written over.
[[gnu::noinline]] std::unique_ptr<BmpScaler> scalerOfHeader(const ByteSource& file, int width,
                                                            int height, MemoryBudget& budget) {
    // The layout is a temporary that dies when this returns, so the scaler must keep its own copy.
    // noinline keeps this frame apart from the caller's, where overwriteStack can reach it.
    return std::make_unique<BmpScaler>(file, readBmpLayout(file), width, height, budget);
}

[[gnu::noinline]] void overwriteStack() {
    // A 64 KiB volatile array filled with a pattern; volatile keeps the stores from being dropped,
    // so the stack where scalerOfHeader's frame lay is really overwritten.
    volatile std::uint8_t junk[64 * 1024];
    for (std::size_t i = 0; i < sizeof junk; ++i)
        junk[i] = std::uint8_t(0xA5 ^ i);
}

TEST(BmpDecoder, AScalerKeepsItsLayoutWhenTheCallersIsGone) {
    for (const test::BmpVariant& v : test::bmpVariants()) {
        const QByteArray file = test::makeBmp(v.recipe);
        const MemorySource source(file);
        const BmpLayout layout = readBmpLayout(source);
        // One column wider and one row fewer (at least 1), so every variant is scaled along both
        // sides.
        const int width = layout.width + 1, height = std::max(layout.height - 1, 1);
        // Two budgets, so the reference scaler and the tested one do not draw on the same limit.
        MemoryBudget budget(memoryLimit()), again(memoryLimit());
        // The reference is built while its layout is still alive in this frame; the tested scaler
        // must give byte-for-byte the same rows.
        BmpScaler expected(source, layout, width, height, budget);
        const std::unique_ptr<BmpScaler> scaler = scalerOfHeader(source, width, height, again);
        overwriteStack();
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* want = expected.row(y);
            const QByteArray wanted(reinterpret_cast<const char*>(want), 3 * width);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(scaler->row(y)), 3 * width), wanted)
                << v.name << " row " << y;
        }
    }
}

// A width of 0 makes the layout empty, yet the height read from the header is still kept as 5.
TEST(BmpDecoder, ASideOfZeroIsAnImageWithoutPixels) {
    BmpRecipe s;
    s.width = 0;
    s.height = 5;
    const BmpLayout layout = readBmpLayout(test::makeBmp(s));
    EXPECT_TRUE(layout.empty());
    EXPECT_EQ(layout.height, 5);
}

// Gives the Error text from reading the layout or decoding, or "(no error)", so a file that should
// fail shows plainly in the comparison.
QString errorOf(const QByteArray& file) {
    try {
        decodeBmp(file, readBmpLayout(file));
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("(no error)");
}

BmpRecipe plain24() {
    return test::recipeWithValues(24, 5, 4);
}

// Little-endian writes into a built file: put16 stores the low byte first, and put32 stores the
// low half first.
void put16(QByteArray& f, int at, std::uint32_t v) {
    f[at] = char(v & 0xFF);
    f[at + 1] = char(v >> 8);
}
void put32(QByteArray& f, int at, std::uint32_t v) {
    put16(f, at, v & 0xFFFF);
    put16(f, at + 2, v >> 16);
}

TEST(BmpDecoder, HeadersThatAreNotABitmapsAreNotValid) {
    const QString invalid = QStringLiteral("Bitmap image is not valid");
    QByteArray f = test::makeBmp(plain24());
    // The file no longer starts with "BM".
    f[0] = 'X';
    EXPECT_EQ(errorOf(f), invalid) << "no BM";

    f = test::makeBmp(plain24());
    // In a 40-byte header, 26 holds the plane count, 28 the bit depth, 14 the header size, 18 the
    // width, 30 the compression and 10 the pixel data offset.
    put16(f, 26, 2);
    EXPECT_EQ(errorOf(f), invalid) << "two planes";

    for (std::uint32_t bits : {0u, 2u, 7u, 15u, 48u}) {
        f = test::makeBmp(plain24());
        put16(f, 28, bits);
        EXPECT_EQ(errorOf(f), invalid) << bits << " bits";
    }
    for (std::uint32_t header : {0u, 16u, 39u}) {
        f = test::makeBmp(plain24());
        put32(f, 14, header);
        EXPECT_EQ(errorOf(f), invalid) << "header of " << header;
    }
    // compressions that do not go with the depth, or that bitmaps do not have
    for (auto [bits, compression] : {std::pair{24u, 1u},
                                     {8u, 2u},
                                     {4u, 1u},
                                     {24u, 3u},
                                     {8u, 3u},
                                     {24u, 4u},
                                     {24u, 5u},
                                     {32u, 6u}}) {
        BmpRecipe s = test::recipeWithValues(int(bits), 5, 4);
        f = test::makeBmp(s);
        put32(f, 30, compression);
        EXPECT_EQ(errorOf(f), invalid) << bits << " bits, compression " << compression;
    }
    f = test::makeBmp(plain24());
    // -5 stored as unsigned gives a negative width, which is rejected, unlike a negative height.
    put32(f, 18, std::uint32_t(-5));
    EXPECT_EQ(errorOf(f), invalid) << "negative width";

    BmpRecipe s = test::recipeWithValues(4, 5, 4);
    s.clrUsed = 17; // more colours than 4 bits can index
    s.palette = test::testPalette(17);
    EXPECT_EQ(errorOf(test::makeBmp(s)), invalid);

    // JPEG data in a bitmap's clothes
    EXPECT_EQ(errorOf(QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01"
                                 "\x00\x00",
                                 20)),
              invalid);
}

TEST(BmpDecoder, AFileThatEndsInItsHeadersOrColourTableIsAStreamReadError) {
    const QString readError = QStringLiteral("Stream read error");
    const QByteArray full = test::makeBmp(plain24());
    // Each length cuts the file inside its 14-byte file header or the 40-byte info header that
    // follows it, which ends at 54.
    for (int length : {1, 2, 13, 14, 17, 20, 53})
        EXPECT_EQ(errorOf(full.left(length)), readError) << length << " bytes";
    // a short file that does not even hold the file header is a read error first
    EXPECT_EQ(errorOf(QByteArray("XY")), readError);

    BmpRecipe s = test::recipeWithValues(8, 5, 4);
    const QByteArray indexed = test::makeBmp(s);
    EXPECT_EQ(errorOf(indexed.left(54 + 4 * 100)), readError) << "inside the colour table";

    BmpRecipe os2 = test::recipeWithValues(4, 5, 4);
    os2.headerSize = 12;
    // An OS/2 file has a 12-byte header ending at 26 and three-byte colour entries, so this cut
    // falls after ten of them.
    EXPECT_EQ(errorOf(test::makeBmp(os2).left(26 + 3 * 10)), readError) << "OS/2 colour table";

    BmpRecipe fields = test::recipeWithValues(16, 5, 4);
    fields.compression = test::BiBitfields;
    fields.masks[0] = 0xF800, fields.masks[1] = 0x7E0, fields.masks[2] = 0x1F;
    // The three four-byte masks follow the 40-byte header at 54, so 60 bytes end inside them.
    EXPECT_EQ(errorOf(test::makeBmp(fields).left(60)), readError) << "inside the masks";

    BmpRecipe v5 = plain24();
    v5.headerSize = 124;
    EXPECT_EQ(errorOf(test::makeBmp(v5).left(100)), readError) << "inside a long header";

    // uncompressed pixel data that stop short
    EXPECT_EQ(errorOf(full.left(full.size() - 2)), readError);
    // All the headers are present, but only 6 bytes of pixel data.
    EXPECT_EQ(errorOf(full.left(60)), readError);
}

TEST(BmpDecoder, TheLastRowMayLackItsPadding) {
    BmpRecipe s = test::recipeWithValues(24, 5, 4); // 15 bytes of pixels, 16 with padding
    const QByteArray full = test::makeBmp(s);
    // Only the final padding byte is missing, and that is not a read error.
    EXPECT_TRUE(pictureOf(decodeBmp(full.left(full.size() - 1),
                                    readBmpLayout(full.left(full.size() - 1)))) ==
                test::expectedPicture(s));
}

TEST(BmpDecoder, ABogusPixelOffsetIntoTheHeadersIsIgnored) {
    BmpRecipe s = test::recipeWithValues(8, 5, 4);
    QByteArray f = test::makeBmp(s);
    // A data offset of 20 points inside the headers; the expected picture shows that the decoder
    // does not read pixels from there.
    put32(f, 10, 20);
    EXPECT_TRUE(pictureOf(decodeBmp(f, readBmpLayout(f))) == test::expectedPicture(s));
}

TEST(BmpDecoder, ARunLengthStreamThatStopsEarlyEndsTheBitmap) {
    BmpRecipe s = test::recipeWithValues(8, 10, 3);
    s.compression = test::BiRle8;
    QByteArray f = test::makeBmp(s);
    const BmpLayout layout = readBmpLayout(f);
    f.truncate(layout.dataOffset + 3); // one run, and half of the next pair
    const Picture got = pictureOf(decodeBmp(f, readBmpLayout(f)));
    EXPECT_EQ(got.at(0, 2), test::expectedPicture(s).at(0, 2)); // the first run, bottom row
    // The untouched top row keeps palette index 0, so a cut run-length stream gives a whole image,
    // not an error.
    EXPECT_EQ(got.at(9, 0), s.palette[0]);                      // the rest is index 0
}

} // namespace
} // namespace tobrik::imaging

// The bitmap variants the resizer accepts, each with the picture it must decode to.
#pragma once

#include "BmpWriter.h"
#include "ImageTestSupport.h"

#include <string>

namespace tobrik::test {

// The picture a recipe describes, computed independently of the decoder: colour-table lookups
// (black past the table), and direct-colour channels scaled to 8 bits by their top bits.
inline Picture expectedPicture(const BmpRecipe& s) {
    Picture p(s.width, s.height);
    std::uint32_t masks[3] = {s.masks[0], s.masks[1], s.masks[2]};
    if (s.compression != BiBitfields) {
        if (s.bits == 16) {
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        } else {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        }
    }
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const std::uint32_t v = s.values[i];
        if (s.bits <= 8) {
            p.pixels[i] = v < s.palette.size() ? s.palette[v] : Rgb{0, 0, 0};
            continue;
        }
        std::uint8_t c[3];
        for (int k = 0; k < 3; ++k) {
            std::uint32_t m = masks[k];
            int shift = 0, width = 0;
            while (m && !(m & 1))
                m >>= 1, ++shift;
            while (m)
                m >>= 1, ++width;
            const std::uint32_t value = (v & masks[k]) >> shift;
            c[k] = width == 0   ? 0
                   : width >= 8 ? std::uint8_t(value >> (width - 8))
                                : std::uint8_t(value << (8 - width));
        }
        p.pixels[i] = {c[0], c[1], c[2]};
    }
    return p;
}

inline std::vector<Rgb> testPalette(int n) {
    std::vector<Rgb> p;
    for (int i = 0; i < n; ++i)
        p.push_back({std::uint8_t(i * 37 + 5), std::uint8_t(255 - i * 11), std::uint8_t(i * 91)});
    return p;
}

// Pixels with runs and single pixels mixed, so that RLE uses both of its modes.
inline BmpRecipe recipeWithValues(int bits, int w, int h, unsigned seed = 1) {
    BmpRecipe s;
    s.width = w;
    s.height = h;
    s.bits = bits;
    if (bits <= 8)
        s.palette = testPalette(1 << bits);
    std::uint32_t x = seed * 2654435761u;
    for (int i = 0; i < w * h; ++i) {
        x = x * 1103515245u + 12345u;
        std::uint32_t v = x >> 5;
        if (bits <= 8)
            v &= (1u << bits) - 1;
        else if (bits == 16)
            v &= 0xFFFF;
        else if (bits == 24)
            v &= 0xFFFFFF;
        if (i % 5 == 1 || i % 7 == 3 || i % 11 > 6)
            v = s.values.back();
        s.values.push_back(v);
    }
    return s;
}

struct BmpVariant {
    std::string name;
    BmpRecipe recipe;
    Picture expected;
};
inline void PrintTo(const BmpVariant& v, std::ostream* os) {
    *os << v.name;
}

inline std::vector<BmpVariant> bmpVariants() {
    std::vector<BmpVariant> out;
    auto add = [&](std::string name, BmpRecipe s, std::optional<Picture> expected = {}) {
        Picture e = expected ? *expected : expectedPicture(s);
        out.push_back({std::move(name), std::move(s), std::move(e)});
    };
    for (int bits : {1, 4, 8, 16, 24, 32})
        for (int header : {12, 40, 52, 56, 64, 108, 124})
            for (bool topDown : {false, true}) {
                if (header == 12 && (topDown || bits == 16 || bits == 32))
                    continue; // an OS/2 1.x header has unsigned sizes and no such depths
                BmpRecipe s = recipeWithValues(bits, 13, 7, unsigned(bits + header));
                s.headerSize = header;
                s.topDown = topDown;
                add("b" + std::to_string(bits) + "_h" + std::to_string(header) +
                        (topDown ? "_topdown" : "_bottomup"),
                    s);
            }
    for (int header : {40, 108}) {
        BmpRecipe s8 = recipeWithValues(8, 29, 9, 5);
        s8.compression = BiRle8;
        s8.headerSize = header;
        add("rle8_h" + std::to_string(header), s8);
        BmpRecipe s4 = recipeWithValues(4, 29, 9, 6);
        s4.compression = BiRle4;
        s4.headerSize = header;
        add("rle4_h" + std::to_string(header), s4);
    }
    {
        // Delta, early end of line and early end of bitmap: skipped pixels take index 0. Runs
        // past the right edge are clipped.
        BmpRecipe s;
        s.width = 6;
        s.height = 4;
        s.bits = 8;
        s.compression = BiRle8;
        s.palette = testPalette(256);
        s.rawPixelData = {3, 1, 0, 0,             // bottom row: 1 1 1, then end of line
                          0, 2, 1, 1,             // delta: one right, one up
                          2, 4, 0, 3, 5, 6, 7, 0, // 4 4, then absolute 5 6 7 (padded)
                          9, 8,                   // a run of 9 clipped to the one pixel left
                          0, 1};                  // end of bitmap
        Picture e(6, 4, testPalette(1)[0]);
        const auto pal = testPalette(256);
        e.at(0, 3) = e.at(1, 3) = e.at(2, 3) = pal[1];
        e.at(1, 1) = e.at(2, 1) = pal[4];
        e.at(3, 1) = pal[5];
        e.at(4, 1) = pal[6];
        e.at(5, 1) = pal[7];
        // the run of 9 has no pixel left on its row (x is already 6)
        add("rle8_delta_and_early_end", s, e);
        BmpRecipe s4 = s;
        s4.bits = 4;
        s4.compression = BiRle4;
        s4.palette = testPalette(16);
        s4.rawPixelData = {3, 0x12, 0, 0,             // bottom row: 1 2 1
                           0, 2,    1, 1,             // delta
                           2, 0x44, 0, 3, 0x56, 0x70, // 4 4, then absolute 5 6 7 (2 bytes)
                           0, 1};
        Picture e4(6, 4, testPalette(1)[0]);
        const auto pal4 = testPalette(16);
        e4.at(0, 3) = pal4[1];
        e4.at(1, 3) = pal4[2];
        e4.at(2, 3) = pal4[1];
        e4.at(1, 1) = e4.at(2, 1) = pal4[4];
        e4.at(3, 1) = pal4[5];
        e4.at(4, 1) = pal4[6];
        e4.at(5, 1) = pal4[7];
        add("rle4_delta_and_early_end", s4, e4);
    }
    {
        BmpRecipe s = recipeWithValues(16, 13, 7, 9);
        s.compression = BiBitfields;
        s.masks[0] = 0xF800, s.masks[1] = 0x07E0, s.masks[2] = 0x001F;
        add("b16_565_h40", s);
        s.headerSize = 56;
        add("b16_565_h56", s);
        s.headerSize = 108;
        add("b16_565_h108", s);
    }
    {
        BmpRecipe s = recipeWithValues(32, 13, 7, 10);
        s.compression = BiBitfields;
        s.masks[0] = 0xFF, s.masks[1] = 0xFF00, s.masks[2] = 0xFF0000; // blue and red swapped
        add("b32_bgr_masks", s);
        s.masks[0] = 0x3FF00000, s.masks[1] = 0x000FFC00, s.masks[2] = 0x000003FF;
        add("b32_10bit_masks", s);
        s.headerSize = 108;
        s.masks[0] = 0xFF0000, s.masks[1] = 0xFF00, s.masks[2] = 0xFF;
        s.alphaMask = 0xFF000000;
        add("b32_alpha_mask_ignored", s);
    }
    {
        BmpRecipe s = recipeWithValues(8, 13, 7, 11);
        s.palette.resize(20);
        for (auto& v : s.values)
            v %= 20;
        add("b8_short_colour_table", s);
        for (auto& v : s.values)
            if (v == 3)
                v = 200;
        add("b8_index_past_the_table_is_black", s);
    }
    {
        BmpRecipe s = recipeWithValues(1, 13, 7, 12);
        s.palette = {Rgb{255, 255, 255}, Rgb{0, 0, 0}}; // white first
        add("b1_white_first", s);
        s.palette = {Rgb{200, 30, 40}, Rgb{10, 220, 90}};
        add("b1_two_colours", s);
    }
    {
        BmpRecipe s = recipeWithValues(24, 1, 1, 13);
        add("b24_one_pixel", s);
        s = recipeWithValues(24, 17, 3, 14); // rows padded to four bytes
        add("b24_padded_rows", s);
    }
    return out;
}

} // namespace tobrik::test

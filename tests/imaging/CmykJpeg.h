// A CMYK JPEG for the tests, made with libjpeg itself: the reference tools write none.
#pragma once

#include <cstdint>
#include <cstdio> // jpeglib.h needs FILE
#include <cstdlib>
#include <QByteArray>
#include <vector>

#include <jpeglib.h>

namespace tobrik::test {

// A CMYK stream written the way Adobe's programs write it: an APP14 marker and inverted ink.
// CMYK, or YCCK (stored as stored), with Adobe's marker or without it.
inline QByteArray cmykJpeg(const std::vector<std::uint8_t>& inverted, int w, int h,
                           J_COLOR_SPACE stored = JCS_CMYK, bool adobe = true) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, stored);
    c.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < h; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(inverted.data() + std::size_t(y) * w * 4);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray result(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return result;
}

} // namespace tobrik::test

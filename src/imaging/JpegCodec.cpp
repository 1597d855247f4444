#include "JpegCodec.h"

#include "platform/Error.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace tobrik::imaging {
namespace {

// ---- The C side: plain data only, so that a jump out of libjpeg skips no destructor. ----------

// libjpeg's error manager, extended by the place to jump back to.
struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf jump;
};

extern "C" {
static void jumpBack(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
// Warnings and trace messages are dropped: a damaged stream is drawn as far as it goes.
static void ignoreMessage(j_common_ptr, int) {}
static void printNothing(j_common_ptr) {}
}

jpeg_error_mgr* initErrors(ErrorManager* err) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = jumpBack;
    err->pub.emit_message = ignoreMessage;
    err->pub.output_message = printNothing;
    return &err->pub;
}

J_COLOR_SPACE outputSpace(J_COLOR_SPACE stored) {
    switch (stored) {
    case JCS_GRAYSCALE:
        return JCS_GRAYSCALE;
    case JCS_CMYK:
    case JCS_YCCK:
        return JCS_CMYK; // converted to red, green, blue when sampled
    default:
        return JCS_RGB;
    }
}

void fillHeader(const jpeg_decompress_struct& cinfo, JpegHeader* out) {
    out->width = int(cinfo.image_width);
    out->height = int(cinfo.image_height);
    switch (outputSpace(cinfo.jpeg_color_space)) {
    case JCS_GRAYSCALE:
        out->components = 1;
        break;
    case JCS_CMYK:
        out->components = 4;
        break;
    default:
        out->components = 3;
        break;
    }
    out->invertedCmyk = cinfo.saw_Adobe_marker != 0;
}

// Reads the header into out and, when onRow is given, decodes every row at full size. Returns 0,
// or the code of the message that libjpeg failed with.
int readC(const unsigned char* data, unsigned long size, JpegHeader* out, JpegRowCallback onRow,
          void* context) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo); // so that destroying is safe at any point
    ErrorManager err;
    cinfo.err = initErrors(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return err.pub.msg_code;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    fillHeader(cinfo, out);
    if (onRow) {
        cinfo.out_color_space = outputSpace(cinfo.jpeg_color_space);
        cinfo.dct_method = JDCT_FLOAT;
        // Full size; fancy upsampling and block smoothing stay on, as libjpeg sets them.
        jpeg_start_decompress(&cinfo);

        // A few rows at a time: the whole decoded image is never held.
        const JDIMENSION lines = JDIMENSION(std::max(cinfo.rec_outbuf_height, 16));
        JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
            cinfo.output_width * JDIMENSION(cinfo.output_components), lines);
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION first = cinfo.output_scanline;
            const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, lines);
            for (JDIMENSION i = 0; i < got; ++i)
                onRow(context, int(first + i), rows[i]);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

// A destination that grows a malloc'ed buffer which the caller owns, so that the buffer is
// released on every path, the codec's failures included.
struct OutputBuffer {
    unsigned char* data;
    std::size_t capacity;
    std::size_t size;
    bool outOfMemory;
};

struct MemoryDestination {
    jpeg_destination_mgr pub; // first, as for the error manager
    OutputBuffer* out;
};

extern "C" {
static void startOutput(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->pub.next_output_byte = dest->out->data;
    dest->pub.free_in_buffer = dest->out->capacity;
}
static boolean growOutput(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    OutputBuffer* out = dest->out;
    const std::size_t capacity = out->capacity * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(out->data, capacity));
    if (grown == nullptr) {
        out->outOfMemory = true;
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    dest->pub.next_output_byte = grown + out->capacity;
    dest->pub.free_in_buffer = capacity - out->capacity;
    out->data = grown;
    out->capacity = capacity;
    return TRUE;
}
static void endOutput(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->out->size = dest->out->capacity - dest->pub.free_in_buffer;
}
}

int encodeC(int width, int height, JpegRowSource rowAt, void* context, OutputBuffer* out) {
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    ErrorManager err;
    MemoryDestination dest;
    std::memset(&dest, 0, sizeof dest);
    dest.pub.init_destination = startOutput;
    dest.pub.empty_output_buffer = growOutput;
    dest.pub.term_destination = endOutput;
    dest.out = out;
    cinfo.err = initErrors(&err);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return err.pub.msg_code;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &dest.pub;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo); // JFIF 1.01, density 1 × 1 without unit, 4:2:0, standard tables
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rowAt(context, int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

// ---- The C++ side. -----------------------------------------------------------------------------

[[noreturn]] void throwJpegError(int code) {
    throw codecError(code);
}

const unsigned char* bytesOf(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

static_assert(kJpegMaxDimension == JPEG_MAX_DIMENSION);

Error jpegTooBigError() {
    return codecError(int(JERR_IMAGE_TOO_BIG));
}

JpegHeader readJpegHeader(const QByteArray& data) {
    JpegHeader header;
    if (const int code = readC(bytesOf(data), static_cast<unsigned long>(data.size()), &header,
                               nullptr, nullptr))
        throwJpegError(code);
    return header;
}

void decodeJpegRows(const QByteArray& data, JpegRowCallback onRow, void* context) {
    JpegHeader header;
    if (const int code =
            readC(bytesOf(data), static_cast<unsigned long>(data.size()), &header, onRow, context))
        throwJpegError(code);
}

void sampleJpegRow(const JpegHeader& header, const std::uint8_t* samples,
                   const std::int32_t* columns, int count, std::uint8_t* out) {
    switch (header.components) {
    case 1:
        for (int i = 0; i < count; ++i, out += 3)
            out[0] = out[1] = out[2] = samples[columns[i]];
        break;
    case 3:
        for (int i = 0; i < count; ++i, out += 3) {
            const std::uint8_t* p = samples + std::size_t(columns[i]) * 3;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
        }
        break;
    case 4:
        for (int i = 0; i < count; ++i, out += 3) {
            const std::uint8_t* p = samples + std::size_t(columns[i]) * 4;
            // Adobe stores ink inverted (255 is no ink); others store the ink itself.
            const unsigned flip = header.invertedCmyk ? 0 : 255;
            const unsigned k = p[3] ^ flip;
            for (int c = 0; c < 3; ++c)
                out[c] = std::uint8_t(((p[c] ^ flip) * k + 127) / 255);
        }
        break;
    }
}

QImage decodeJpegImage(const QByteArray& data) {
    const JpegHeader header = readJpegHeader(data);
    QImage image(header.width, header.height,
                 header.components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull())
        throw outOfResourcesError();
    std::vector<std::int32_t> columns(std::size_t(header.width));
    for (int x = 0; x < header.width; ++x)
        columns[std::size_t(x)] = x;
    decodeJpeg(data, [&](int y, const std::uint8_t* samples) {
        if (header.components == 1)
            std::memcpy(image.scanLine(y), samples, std::size_t(header.width));
        else
            sampleJpegRow(header, samples, columns.data(), header.width, image.scanLine(y));
    });
    return image;
}

JpegStream encodeJpegRows(int width, int height, JpegRowSource rowAt, void* context) {
    // A start that most images at this quality fit; the buffer doubles when they do not.
    OutputBuffer out{nullptr, 0, 0, false};
    out.capacity = std::clamp<std::size_t>(std::size_t(width) * std::size_t(height) / 2, 65536,
                                           std::size_t(16) << 20);
    out.data = static_cast<unsigned char*>(std::malloc(out.capacity));
    if (out.data == nullptr)
        throw outOfResourcesError();
    const int code = encodeC(width, height, rowAt, context, &out);
    JpegStream stream;
    stream.data_.reset(out.data); // where the buffer ended up after growing
    if (out.outOfMemory)
        throw outOfResourcesError();
    if (code != 0)
        throwJpegError(code);
    stream.size_ = out.size;
    return stream;
}

JpegStream encodeJpeg(const Raster& image) {
    return encodeJpegRows(
        image.width(), image.height(),
        [](void* context, int y) noexcept {
            return static_cast<const std::uint8_t*>(static_cast<const Raster*>(context)->row(y));
        },
        const_cast<Raster*>(&image));
}

} // namespace tobrik::imaging

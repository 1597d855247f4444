#include "JpegCodec.h"

#include "JpegMetadata.h"
#include "platform/Error.h"
#include "Scale.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace tobrik::imaging {
namespace {

// ---- The C side: plain data only, so that a jump out of libjpeg skips no destructor. ----------

// Where every codec object of one call jumps back to, and the message it failed with.
struct JumpTarget {
    std::jmp_buf buf;
    int code;
};

// libjpeg's error manager, extended by the place to jump back to.
struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's pointer to it is a pointer to the whole
    JumpTarget* target;
};

extern "C" {
static void jumpBack(j_common_ptr cinfo) {
    JumpTarget* target = reinterpret_cast<ErrorManager*>(cinfo->err)->target;
    target->code = cinfo->err->msg_code;
    std::longjmp(target->buf, 1);
}
// Warnings and trace messages are dropped: a damaged stream is drawn as far as it goes.
static void ignoreMessage(j_common_ptr, int) {}
static void printNothing(j_common_ptr) {}
}

jpeg_error_mgr* initErrors(ErrorManager* err, JumpTarget* target) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = jumpBack;
    err->pub.emit_message = ignoreMessage;
    err->pub.output_message = printNothing;
    err->target = target;
    return &err->pub;
}

// A source that reads the file in pieces at increasing offsets; skipped data are not read.
struct FileSource {
    jpeg_source_mgr pub; // first, as for the error manager
    const ByteSource* file;
    std::int64_t at;
    bool startOfFile;
    int readErrno; // why a read failed, or 0
    JOCTET buffer[65536];
};

extern "C" {
static void startInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    src->startOfFile = true;
}
static boolean fillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    std::int64_t got = src->file->readAt(src->at, src->buffer, sizeof src->buffer);
    if (got < 0) {
        src->readErrno = errno;
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (got == 0) {
        if (src->startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // The end of the file ends the image, as libjpeg's own sources do.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = JOCTET(0xFF);
        src->buffer[1] = JOCTET(JPEG_EOI);
        got = 2;
    } else {
        src->at += got;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = std::size_t(got);
    src->startOfFile = false;
    return TRUE;
}
static void skipInput(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<FileSource*>(cinfo->src);
    if (count <= 0)
        return;
    if (std::size_t(count) <= src->pub.bytes_in_buffer) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= std::size_t(count);
        return;
    }
    src->at += std::int64_t(count) - std::int64_t(src->pub.bytes_in_buffer);
    src->pub.bytes_in_buffer = 0;
    fillInput(cinfo);
}
static void endInput(j_decompress_ptr) {}
}

// Sets the source up; the struct lives in the decoder's permanent pool, freed with it.
FileSource* useFile(j_decompress_ptr cinfo, const ByteSource* file) {
    auto* src = static_cast<FileSource*>((*cinfo->mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(FileSource)));
    src->pub.init_source = startInput;
    src->pub.fill_input_buffer = fillInput;
    src->pub.skip_input_data = skipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = endInput;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
    src->file = file;
    src->at = 0;
    src->startOfFile = true;
    src->readErrno = 0;
    cinfo->src = &src->pub;
    return src;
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

// What a call's C frames report besides libjpeg's message code.
struct Outcome {
    int code = 0;         // libjpeg's message, or 0
    int readErrno = 0;    // the file could not be read
    bool stopped = false; // a row source gave nothing
};

// One decoded row for whoever asked: y counts output rows from the top.
using RowSink = void (*)(void* context, int y, const std::uint8_t* samples) noexcept;

// Reads the header and, when scaleNum > 0, decodes at scaleNum/8 of the full size (8: full size
// with the floating-point inverse DCT), handing every row to onRow when it is given.
void decodeC(const ByteSource* file, JpegHeader* header, int scaleNum, long maxMemory,
             RowSink onRow, void* context, Outcome* outcome) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo); // so that destroying is safe at any point
    JumpTarget target;
    ErrorManager err;
    FileSource* src = nullptr;
    cinfo.err = initErrors(&err, &target);
    if (setjmp(target.buf)) {
        outcome->code = target.code;
        outcome->readErrno = src ? src->readErrno : 0;
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = maxMemory;
    src = useFile(&cinfo, file);
    MetadataKeeper kept;
    keepMetadata(&cinfo, &kept, kMetadataMax, false);
    jpeg_read_header(&cinfo, TRUE);
    fillHeader(cinfo, header);
    header->orientation = keptOrientation(kept);
    header->metadataBytes = kept.held;
    if (scaleNum > 0) {
        cinfo.out_color_space = outputSpace(cinfo.jpeg_color_space);
        cinfo.dct_method = JDCT_FLOAT;
        cinfo.scale_num = unsigned(scaleNum);
        cinfo.scale_denom = 8;
        // Fancy upsampling and block smoothing stay on, as libjpeg sets them.
        jpeg_start_decompress(&cinfo);
        // A few rows at a time: the whole decoded image is never held.
        const JDIMENSION lines = JDIMENSION(std::max(cinfo.rec_outbuf_height, 16));
        JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(
            reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
            cinfo.output_width * JDIMENSION(cinfo.output_components), lines);
        while (cinfo.output_scanline < cinfo.output_height) {
            const JDIMENSION first = cinfo.output_scanline;
            const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, lines);
            if (onRow)
                for (JDIMENSION i = 0; i < got; ++i)
                    onRow(context, int(first + i), rows[i]);
        }
        jpeg_finish_decompress(&cinfo);
    }
    jpeg_destroy_decompress(&cinfo);
}

// A destination that grows a malloc'ed buffer which the caller owns, so that the buffer is
// released on every path, the codec's failures included.
struct OutputBuffer {
    unsigned char* data;
    std::size_t capacity;
    std::size_t size;
    std::size_t limit; // it never grows past this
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
    const std::size_t capacity = std::min(out->capacity * 2, out->limit);
    auto* grown = capacity > out->capacity
                      ? static_cast<unsigned char*>(std::realloc(out->data, capacity))
                      : nullptr;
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

// Sets up the encoder with the fixed settings; dest must outlive it.
void startEncoder(jpeg_compress_struct* cinfo, MemoryDestination* dest, OutputBuffer* out,
                  int width, int height) {
    std::memset(dest, 0, sizeof *dest);
    dest->pub.init_destination = startOutput;
    dest->pub.empty_output_buffer = growOutput;
    dest->pub.term_destination = endOutput;
    dest->out = out;
    jpeg_create_compress(cinfo);
    cinfo->dest = &dest->pub;
    cinfo->image_width = JDIMENSION(width);
    cinfo->image_height = JDIMENSION(height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo); // JFIF 1.01, density 1 × 1 without unit, 4:2:0, standard tables
    cinfo->dct_method = JDCT_FLOAT;
    jpeg_set_quality(cinfo, 90, TRUE);
    jpeg_start_compress(cinfo, TRUE);
}

void encodeC(int width, int height, JpegRowSource rowAt, void* context, OutputBuffer* out,
             Outcome* outcome) {
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JumpTarget target;
    ErrorManager err;
    MemoryDestination dest;
    cinfo.err = initErrors(&err, &target);
    if (setjmp(target.buf)) {
        outcome->code = target.code;
        jpeg_destroy_compress(&cinfo);
        return;
    }
    startEncoder(&cinfo, &dest, out, width, height);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rowAt(context, int(cinfo.next_scanline)));
        if (row == nullptr) {
            outcome->stopped = true;
            ERREXIT(&cinfo, JERR_BAD_STATE);
        }
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
}

// What scaleC needs: the new image's size and, for each of its columns and rows, the source's.
struct ScaleJob {
    const ByteSource* file;
    const JpegHeader* header;
    int width, height;
    const std::int32_t* columns;
    const std::int32_t* rows;
    long maxMemory;
};

// Decodes and encodes at once: one decoder and one encoder, both released on every path.
void scaleC(const ScaleJob* job, OutputBuffer* out, Outcome* outcome) {
    jpeg_decompress_struct dinfo;
    jpeg_compress_struct cinfo;
    std::memset(&dinfo, 0, sizeof dinfo);
    std::memset(&cinfo, 0, sizeof cinfo);
    JumpTarget target;
    ErrorManager derr, cerr;
    MemoryDestination dest;
    FileSource* src = nullptr;
    dinfo.err = initErrors(&derr, &target);
    cinfo.err = initErrors(&cerr, &target);
    if (setjmp(target.buf)) {
        outcome->code = target.code;
        outcome->readErrno = src ? src->readErrno : 0;
        jpeg_destroy_compress(&cinfo);
        jpeg_destroy_decompress(&dinfo);
        return;
    }
    jpeg_create_decompress(&dinfo);
    dinfo.mem->max_memory_to_use = job->maxMemory;
    src = useFile(&dinfo, job->file);
    MetadataKeeper kept; // what the header pass measured, and was taken from the budget
    keepMetadata(&dinfo, &kept, job->header->metadataBytes, true);
    jpeg_read_header(&dinfo, TRUE);
    dinfo.out_color_space = outputSpace(dinfo.jpeg_color_space);
    dinfo.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&dinfo);
    const JDIMENSION lines = JDIMENSION(std::max(dinfo.rec_outbuf_height, 16));
    JSAMPARRAY batch =
        (*dinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&dinfo), JPOOL_IMAGE,
                                   dinfo.output_width * JDIMENSION(dinfo.output_components), lines);
    JSAMPARRAY row = (*dinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&dinfo), JPOOL_IMAGE,
                                                JDIMENSION(job->width) * 3, 1);

    startEncoder(&cinfo, &dest, out, job->width, job->height);
    writeKeptMetadata(&cinfo, kept, JDIMENSION(job->width), JDIMENSION(job->height));
    JDIMENSION batchFirst = 0, batchCount = 0;
    int sampled = -1;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int r = job->rows[cinfo.next_scanline];
        if (r != sampled) { // a repeated source row is sampled once
            while (JDIMENSION(r) >= batchFirst + batchCount) {
                batchFirst = dinfo.output_scanline;
                batchCount = jpeg_read_scanlines(&dinfo, batch, lines);
                if (batchCount == 0)
                    ERREXIT(&dinfo, JERR_BAD_STATE);
            }
            sampleJpegRow(*job->header, batch[JDIMENSION(r) - batchFirst], job->columns, job->width,
                          row[0]);
            sampled = r;
        }
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The rest of the source is decoded too, so that damage anywhere in it fails the call.
    while (dinfo.output_scanline < dinfo.output_height)
        jpeg_read_scanlines(&dinfo, batch, lines);
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
}

// ---- The C++ side. -----------------------------------------------------------------------------

// Raises what a call's C frames reported.
void raise(const Outcome& outcome, const ByteSource& file) {
    if (outcome.readErrno != 0)
        throw file.readError(outcome.readErrno);
    if (outcome.code == JERR_OUT_OF_MEMORY || outcome.code == JERR_NO_BACKING_STORE)
        throw outOfResourcesError();
    if (outcome.code != 0)
        throw codecError(outcome.code);
}

long memoryFor(const MemoryBudget& budget) {
    return long(std::min<std::uint64_t>(budget.left(), std::uint64_t(LONG_MAX)));
}

// A start that most images at this quality fit; the buffer doubles when they do not.
OutputBuffer newOutput(int width, int height, std::size_t limit) {
    OutputBuffer out{nullptr, 0, 0, std::max<std::size_t>(limit, 1), false};
    out.capacity = std::min(std::clamp<std::size_t>(std::size_t(width) * std::size_t(height) / 2,
                                                    65536, std::size_t(16) << 20),
                            out.limit);
    out.data = static_cast<unsigned char*>(std::malloc(out.capacity));
    if (out.data == nullptr)
        throw outOfResourcesError();
    return out;
}

} // namespace

static_assert(kJpegMaxDimension == JPEG_MAX_DIMENSION);

Error jpegTooBigError() {
    return codecError(int(JERR_IMAGE_TOO_BIG));
}

JpegHeader readJpegHeader(const ByteSource& file) {
    JpegHeader header;
    Outcome outcome;
    decodeC(&file, &header, 0, 0, nullptr, nullptr, &outcome);
    raise(outcome, file);
    return header;
}

JpegHeader readJpegHeader(const QByteArray& data) {
    return readJpegHeader(MemorySource(data));
}

void checkJpegArea(const JpegHeader& header, const MemoryBudget& budget) {
    if (!budget.allows(std::uint64_t(header.width) * std::uint64_t(header.height),
                       std::uint64_t(std::max(header.components, 3))))
        throw outOfResourcesError();
}

void decodeJpegAll(const ByteSource& file, const JpegHeader& header, const MemoryBudget& budget) {
    checkJpegArea(header, budget);
    JpegHeader again;
    Outcome outcome;
    decodeC(&file, &again, 8, memoryFor(budget), nullptr, nullptr, &outcome);
    raise(outcome, file);
}

JpegStream scaleJpeg(const ByteSource& file, const JpegHeader& header, int width, int height,
                     MemoryBudget& budget) {
    checkJpegArea(header, budget);
    budget.take(header.metadataBytes);
    budget.take(std::uint64_t(width) + std::uint64_t(height), sizeof(std::int32_t));
    const std::vector<std::int32_t> columns = nearestIndices(header.width, width);
    const std::vector<std::int32_t> rows = nearestIndices(header.height, height);
    budget.take(std::uint64_t(width), 3);
    // The stream is copied once when it is handed over: half of what is left for each.
    OutputBuffer out = newOutput(width, height, std::size_t(budget.left() / 2));
    const ScaleJob job{&file,       &header,          width, height, columns.data(),
                       rows.data(), memoryFor(budget)};
    Outcome outcome;
    scaleC(&job, &out, &outcome);
    JpegStream stream;
    stream.data_.reset(out.data); // where the buffer ended up after growing
    if (out.outOfMemory)
        throw outOfResourcesError();
    raise(outcome, file);
    stream.size_ = out.size;
    budget.take(stream.size_, 2);
    return stream;
}

QImage decodeJpegReduced(const ByteSource& file, QSize atLeast, MemoryBudget& budget) {
    const JpegHeader header = readJpegHeader(file);
    checkJpegArea(header, budget);
    // libjpeg's reduced sizes round up: ceil(side × n / 8).
    auto side = [](int full, int n) { return int((std::int64_t(full) * n + 7) / 8); };
    int n = 1;
    while (n < 8 &&
           (side(header.width, n) < atLeast.width() || side(header.height, n) < atLeast.height()))
        ++n;
    const int w = side(header.width, n), h = side(header.height, n);
    budget.take(std::uint64_t(w) * std::uint64_t(h), header.components == 1 ? 1 : 3);
    QImage image(w, h, header.components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (image.isNull())
        throw outOfResourcesError();
    budget.take(std::uint64_t(w), sizeof(std::int32_t));
    std::vector<std::int32_t> columns(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        columns[std::size_t(x)] = x;
    struct Context {
        QImage* image;
        const JpegHeader* header;
        const std::int32_t* columns;
    } context{&image, &header, columns.data()};
    JpegHeader again;
    Outcome outcome;
    decodeC(
        &file, &again, n, memoryFor(budget),
        [](void* p, int y, const std::uint8_t* samples) noexcept {
            auto* c = static_cast<Context*>(p);
            if (y >= c->image->height())
                return;
            uchar* line = c->image->scanLine(y);
            if (c->header->components == 1)
                std::memcpy(line, samples, std::size_t(c->image->width()));
            else
                sampleJpegRow(*c->header, samples, c->columns, c->image->width(), line);
        },
        &context, &outcome);
    raise(outcome, file);
    return image;
}

void sampleJpegRow(const JpegHeader& header, const std::uint8_t* samples,
                   const std::int32_t* columns, int count, std::uint8_t* out) noexcept {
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

JpegStream encodeJpegRows(int width, int height, JpegRowSource rowAt, void* context,
                          std::size_t maxBytes) {
    OutputBuffer out = newOutput(width, height, maxBytes);
    Outcome outcome;
    encodeC(width, height, rowAt, context, &out, &outcome);
    JpegStream stream;
    stream.data_.reset(out.data); // where the buffer ended up after growing
    if (out.outOfMemory)
        throw outOfResourcesError();
    if (outcome.code != 0)
        throw codecError(outcome.code);
    stream.size_ = out.size;
    return stream;
}

} // namespace tobrik::imaging

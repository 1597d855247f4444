#include "JpegCodec.h"

#include "ExifThumbnail.h"
#include "JpegMetadata.h"
#include "platform/Error.h"
#include "Scale.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace tobrik::imaging {

// A destination that grows a byte array which the caller owns, so that the buffer is released on
// every path, the codec's failures included, and is handed over as it is, without a copy. It
// lives in the C++ caller's frame, never in one that a jump out of libjpeg leaves.
struct OutputBuffer {
    QByteArray bytes; // its size is the capacity; what was written is size
    std::size_t size;
    std::size_t limit; // it never grows past this
    bool outOfMemory;
};

namespace {

// Adobe stores ink inverted (255 is no ink); others store the ink itself.
inline void inkToRgb(const JpegHeader& header, const std::uint8_t* cmyk, std::uint8_t* out) {
    const unsigned flip = header.invertedCmyk ? 0 : 255;
    const unsigned k = cmyk[3] ^ flip;
    for (int c = 0; c < 3; ++c)
        out[c] = std::uint8_t(((cmyk[c] ^ flip) * k + 127) / 255);
}

// ---- The C side: plain data only, so that a jump out of libjpeg skips no destructor. ----------

// Where every codec object of one call jumps back to, and what the call learnt on its way,
// reached through the error manager. It lives beside the codec structs in the call's frame struct
// (DecodeFrame and the others below), outside the function that calls setjmp.
struct JumpTarget {
    std::jmp_buf buf;
    int code;        // libjpeg's message
    bool readFailed; // the file could not be read (it says why)
    bool stopped;    // the stop request ended the work
};

struct SkippedBlocks;

// libjpeg's error manager, extended by the place to jump back to and by what a decoder reaches
// through it.
struct ErrorManager {
    jpeg_error_mgr pub; // first, so libjpeg's pointer to it is a pointer to the whole
    JumpTarget* target;
    SkippedBlocks* skipped; // the blocks whose inverse DCT it skips, or nullptr
};

JumpTarget* targetOf(j_common_ptr cinfo) {
    return reinterpret_cast<ErrorManager*>(cinfo->err)->target;
}

extern "C" {
static void jumpBack(j_common_ptr cinfo) {
    JumpTarget* target = targetOf(cinfo);
    target->code = cinfo->err->msg_code;
    std::longjmp(target->buf, 1);
}
// Warnings and trace messages are dropped: a damaged stream is drawn as far as it goes.
static void ignoreMessage(j_common_ptr, int) {}
static void printNothing(j_common_ptr) {}
}

jpeg_error_mgr* initErrors(ErrorManager* err, JumpTarget* target) {
    target->code = 0;
    target->readFailed = false;
    target->stopped = false;
    jpeg_std_error(&err->pub);
    err->pub.error_exit = jumpBack;
    err->pub.emit_message = ignoreMessage;
    err->pub.output_message = printNothing;
    err->target = target;
    err->skipped = nullptr;
    return &err->pub;
}

// A source that reads the file in pieces at increasing offsets; skipped data are not read.
struct FileSource {
    jpeg_source_mgr pub; // first, as for the error manager
    const ByteSource* file;
    std::int64_t at;
    bool startOfFile;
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
        targetOf(reinterpret_cast<j_common_ptr>(cinfo))->readFailed = true;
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

// The decoder asks its progress monitor between groups of rows, also while it reads the scans
// of a multi-scan stream before the first row: that is where a stop request is seen.
struct StopMonitor {
    jpeg_progress_mgr pub; // first, as for the error manager
    const StopRequest* stop;
};

extern "C" {
static void checkStop(j_common_ptr cinfo) {
    if (reinterpret_cast<StopMonitor*>(cinfo->progress)->stop->requested()) {
        targetOf(cinfo)->stopped = true;
        ERREXIT(cinfo, JERR_BAD_STATE);
    }
}
}

void watchStop(j_common_ptr cinfo, StopMonitor* monitor, const StopRequest* stop) {
    if (stop == nullptr)
        return;
    std::memset(monitor, 0, sizeof *monitor);
    monitor->pub.progress_monitor = checkStop;
    monitor->stop = stop;
    cinfo->progress = &monitor->pub;
}

// Sets the source up; the struct lives in the decoder's permanent pool, freed with it.
void useFile(j_decompress_ptr cinfo, const ByteSource* file) {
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
    cinfo->src = &src->pub;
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
    out->storedComponents = cinfo.num_components;
    // As libjpeg sizes its whole-image arrays: each component's blocks rounded up to its sampling
    // factors, 64 coefficients of 2 bytes a block. At most 10 components (libjpeg's limit) of
    // 2^13 × 2^13 blocks: far inside 64 bits.
    out->blocks = 0;
    for (int ci = 0; ci < cinfo.num_components; ++ci) {
        const jpeg_component_info& c = cinfo.comp_info[ci];
        auto roundUp = [](std::uint64_t n, std::uint64_t m) { return (n + m - 1) / m * m; };
        out->blocks += roundUp(c.width_in_blocks, std::uint64_t(c.h_samp_factor)) *
                       roundUp(c.height_in_blocks, std::uint64_t(c.v_samp_factor));
    }
    out->coefficientBytes = jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))
                                ? out->blocks * DCTSIZE2 * sizeof(JCOEF)
                                : 0;
}

// Whether the stream just read still has the size and kind its header had when it was read
// before: the rows are made for that size, and a file rewritten in place meanwhile may not.
bool stillDescribes(const JpegHeader& header, const jpeg_decompress_struct& cinfo) {
    JpegHeader now;
    fillHeader(cinfo, &now);
    return now.width == header.width && now.height == header.height &&
           now.components == header.components && now.storedComponents == header.storedComponents;
}

// What a call's C frames report besides libjpeg's message code.
struct Outcome {
    int code = 0;               // libjpeg's message, or 0
    bool readFailed = false;    // the file could not be read
    bool stopped = false;       // a row source gave nothing
    bool stopRequested = false; // the stop request ended the work

    void take(const JumpTarget& target) {
        code = target.code;
        readFailed = target.readFailed;
        stopRequested = target.stopped;
    }
};

// One decoded row for whoever asked: y counts output rows from the top.
using RowSink = void (*)(void* context, int y, const std::uint8_t* samples) noexcept;

// What a decoding call's error path reads after the jump. A local of the function that calls
// setjmp, changed after it, has no defined value after the longjmp: so these live in the frame
// of its caller, reached through a pointer that never changes.
struct DecodeFrame {
    jpeg_decompress_struct cinfo;
    JumpTarget target;
    ErrorManager err;
    StopMonitor monitor;
};

// Reads the header and, when scaleNum > 0, decodes at scaleNum/8 of the full size (8: full size
// with the floating-point inverse DCT), handing every row to onRow when it is given.
void decodeIn(DecodeFrame* frame, const ByteSource* file, JpegHeader* header, int scaleNum,
              long maxMemory, RowSink onRow, void* context, const StopRequest* stop,
              Outcome* outcome) {
    jpeg_decompress_struct& cinfo = frame->cinfo;
    JumpTarget& target = frame->target;
    std::memset(&cinfo, 0, sizeof cinfo); // so that destroying is safe at any point
    cinfo.err = initErrors(&frame->err, &target);
    if (setjmp(target.buf)) {
        outcome->take(target);
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = maxMemory;
    watchStop(reinterpret_cast<j_common_ptr>(&cinfo), &frame->monitor, stop);
    useFile(&cinfo, file);
    MetadataKeeper kept;
    keepMetadata(&cinfo, &kept, kMetadataMax, false);
    jpeg_read_header(&cinfo, TRUE);
    fillHeader(cinfo, header);
    header->orientation = keptOrientation(kept);
    header->metadataBytes = kept.held;
    header->exifThumbnail = keptExifThumbnail(kept);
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

void decodeC(const ByteSource* file, JpegHeader* header, int scaleNum, long maxMemory,
             RowSink onRow, void* context, const StopRequest* stop, Outcome* outcome) {
    DecodeFrame frame;
    decodeIn(&frame, file, header, scaleNum, maxMemory, onRow, context, stop, outcome);
}

struct MemoryDestination {
    jpeg_destination_mgr pub; // first, as for the error manager
    OutputBuffer* out;
};

extern "C" {
static void startOutput(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->pub.next_output_byte = reinterpret_cast<JOCTET*>(dest->out->bytes.data());
    dest->pub.free_in_buffer = std::size_t(dest->out->bytes.size());
}
static boolean growOutput(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    OutputBuffer* out = dest->out;
    const std::size_t old = std::size_t(out->bytes.size());
    const std::size_t capacity = std::min(old * 2, out->limit);
    bool grown = false;
    if (capacity > old) {
        try { // grows in place where it can, as realloc does; never throws through libjpeg
            out->bytes.resize(qsizetype(capacity));
            grown = true;
        } catch (const std::bad_alloc&) {
        }
    }
    if (!grown) {
        out->outOfMemory = true;
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    }
    dest->pub.next_output_byte = reinterpret_cast<JOCTET*>(out->bytes.data()) + old;
    dest->pub.free_in_buffer = capacity - old;
    return TRUE;
}
static void endOutput(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->out->size = std::size_t(dest->out->bytes.size()) - dest->pub.free_in_buffer;
}
}

// Sets up the encoder with the fixed settings and writes the start of image and, with jfif, the
// JFIF header; dest must outlive it.
void startEncoder(jpeg_compress_struct* cinfo, MemoryDestination* dest, OutputBuffer* out,
                  int width, int height, bool jfif = true) {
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
    cinfo->write_JFIF_header = jfif ? TRUE : FALSE;
    jpeg_start_compress(cinfo, TRUE);
}

// What an encoding call's error path reads after the jump, in its caller's frame as for decoding.
struct EncodeFrame {
    jpeg_compress_struct cinfo;
    JumpTarget target;
    ErrorManager err;
    MemoryDestination dest;
};

void encodeIn(EncodeFrame* frame, int width, int height, JpegRowSource rowAt, void* context,
              OutputBuffer* out, Outcome* outcome) {
    jpeg_compress_struct& cinfo = frame->cinfo;
    JumpTarget& target = frame->target;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = initErrors(&frame->err, &target);
    if (setjmp(target.buf)) {
        outcome->take(target);
        jpeg_destroy_compress(&cinfo);
        return;
    }
    startEncoder(&cinfo, &frame->dest, out, width, height);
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

void encodeC(int width, int height, JpegRowSource rowAt, void* context, OutputBuffer* out,
             Outcome* outcome) {
    EncodeFrame frame;
    encodeIn(&frame, width, height, rowAt, context, out, outcome);
}

// What scaleC needs: the new image's size and, for each of its columns and rows, the source's.
struct ScaleJob {
    const ByteSource* file;
    const JpegHeader* header;
    int width, height;
    const std::int32_t* columns;
    const std::int32_t* rows;
    long maxMemory;
    const StopRequest* stop;
    ExifThumbnail* thumbnail; // samples the new image's rows, or nullptr
    JpegScalePath path;
    bool skipBlocks; // whether skipUnreadBlocks may skip any
};

// Whether rows read after a skip come out exactly as when every row is read. They do where
// every component is either at full height or doubled by the smoothing upsampler, which keeps
// the rows around each one it makes; libjpeg doubles a component of at most two columns, and
// widens or deepens by other factors, by repeating samples, and a skip that ends inside such a
// group of repeated rows gives another row.
bool skipsExactly(const jpeg_decompress_struct& dinfo) {
    for (int ci = 0; ci < dinfo.num_components; ++ci) {
        const jpeg_component_info& c = dinfo.comp_info[ci];
        const int deeper = dinfo.max_v_samp_factor / c.v_samp_factor;
        const int wider = dinfo.max_h_samp_factor / c.h_samp_factor;
        const bool smoothed =
            deeper == 2 && (wider == 1 || (wider == 2 && c.downsampled_width > 2));
        if (deeper != 1 && !smoothed)
            return false;
    }
    return dinfo.do_fancy_upsampling != 0;
}

// Reads source row r (at or below the next one) into line. With skip, the rows above it that
// nothing samples are skipped: still entropy-decoded, so damage in them shows, but never
// colour-converted, and not even transformed or upsampled where whole rows of blocks are passed.
void readSourceRow(j_decompress_ptr dinfo, JDIMENSION r, JSAMPARRAY line, bool skip) {
    if (skip && r > dinfo->output_scanline)
        jpeg_skip_scanlines(dinfo, r - dinfo->output_scanline);
    while (dinfo->output_scanline <= r)
        if (jpeg_read_scanlines(dinfo, line, 1) != 1)
            ERREXIT(dinfo, JERR_BAD_STATE);
}

// ---- Sampling the components themselves. ------------------------------------------------------
// Where every source row is needed anyway, the decoder hands over its components as they are
// stored, and each new pixel is made from them alone: upsampled and colour-converted exactly as
// libjpeg does for the whole picture, but only at the rows and columns that are sampled.

// libjpeg's upsampling methods, chosen for a component as its upsampler chooses them.
enum Upsampling : unsigned char {
    kFullSize,   // stored at full size
    kFancyWide,  // twice as wide: each new sample 3/4 the nearer, 1/4 the further one across
    kFancyDeep,  // twice as deep: the same down the rows
    kFancyBoth,  // twice both: 9/16, 3/16, 3/16, 1/16 of the four nearest
    kRepeatOnly, // any other whole factor, and doubling of at most two columns: samples repeated
};

// The method libjpeg's upsampler picks for a component, by its factors, its width and whether
// smoothing is on; wider and deeper are how many new pixels a sample covers across and down.
Upsampling upsamplingOf(const jpeg_decompress_struct& dinfo, const jpeg_component_info& c,
                        int* wider, int* deeper) {
    *wider = dinfo.max_h_samp_factor / c.h_samp_factor;
    *deeper = dinfo.max_v_samp_factor / c.v_samp_factor;
    const bool fancy = dinfo.do_fancy_upsampling && dinfo.min_DCT_scaled_size > 1;
    if (*wider == 1 && *deeper == 1)
        return kFullSize;
    if (fancy && *wider == 2 && *deeper == 1 && c.downsampled_width > 2)
        return kFancyWide;
    if (fancy && *wider == 1 && *deeper == 2)
        return kFancyDeep;
    if (fancy && *wider == 2 && *deeper == 2 && c.downsampled_width > 2)
        return kFancyBoth;
    return kRepeatOnly;
}

// How the stored components become red, green, blue.
enum RawColour : unsigned char { kFromYcc, kFromRgb, kFromCmyk, kFromYcck };

struct RawComponent {
    Upsampling method;
    int wider, deeper; // new pixels a sample covers across and down
    JDIMENSION width;  // stored samples in a row and rows in all
    JDIMENSION height;
    JDIMENSION rows;  // rows in one row of blocks of the decoder (an iMCU row)
    JSAMPARRAY lines; // the last row of the previous iMCU row, the current one, the next one
    JSAMPROW sampled; // the component at the new row's columns
};

// libjpeg's YCbCr to RGB tables, built the way its colour converter builds them.
struct YccTables {
    int crRed[256], cbBlue[256];
    std::int32_t crGreen[256], cbGreen[256];
    std::uint8_t limited[1024]; // v + kLimitOffset clamped to 0..255, for all v a sum can give
};
constexpr int kLimitOffset = 384;
constexpr int kYccShift = 16;

const YccTables& yccTables() {
    static const YccTables tables = [] {
        YccTables t{};
        const auto fix = [](double x) {
            return std::int32_t(x * double(std::int32_t(1) << kYccShift) + 0.5);
        };
        const std::int32_t half = std::int32_t(1) << (kYccShift - 1);
        for (int i = 0; i < 256; ++i) {
            const std::int32_t x = i - 128;
            t.crRed[i] = int((fix(1.40200) * x + half) >> kYccShift);
            t.cbBlue[i] = int((fix(1.77200) * x + half) >> kYccShift);
            t.crGreen[i] = -fix(0.71414) * x;
            t.cbGreen[i] = -fix(0.34414) * x + half;
        }
        for (int v = 0; v < 1024; ++v)
            t.limited[v] = std::uint8_t(std::clamp(v - kLimitOffset, 0, 255));
        return t;
    }();
    return tables;
}

struct RawRows {
    RawComponent comp[4];
    int components;
    RawColour colour;
    const YccTables* ycc;
    JDIMENSION linesPerImcu; // new-size rows of one iMCU row
    long imcu;               // the iMCU row held as the current one, -1 before the first
    bool nextRead;           // the next one is held too
};

// What a whole-picture decode of this stream would do that the component path repeats, or
// nothing: false leaves the stream to the row path. Set before the decoder starts.
bool setUpRaw(const jpeg_decompress_struct& dinfo, RawRows* raw) {
    const int n = dinfo.num_components;
    switch (dinfo.jpeg_color_space) {
    case JCS_YCbCr:
        raw->colour = kFromYcc;
        break;
    case JCS_RGB:
        raw->colour = kFromRgb;
        break;
    case JCS_CMYK:
        raw->colour = kFromCmyk;
        break;
    case JCS_YCCK:
        raw->colour = kFromYcck;
        break;
    default: // grey is only copied: nothing to gain from its components
        return false;
    }
    if (n != (raw->colour == kFromYcc || raw->colour == kFromRgb ? 3 : 4) ||
        !dinfo.do_fancy_upsampling)
        return false;
    raw->components = n;
    for (int ci = 0; ci < n; ++ci) {
        const jpeg_component_info& c = dinfo.comp_info[ci];
        RawComponent& r = raw->comp[ci];
        if (dinfo.max_h_samp_factor % c.h_samp_factor != 0 ||
            dinfo.max_v_samp_factor % c.v_samp_factor != 0)
            return false; // libjpeg refuses these itself
        r.method = upsamplingOf(dinfo, c, &r.wider, &r.deeper);
        r.width = c.downsampled_width;
        r.height = c.downsampled_height;
        r.rows = JDIMENSION(c.v_samp_factor * DCTSIZE);
    }
    raw->linesPerImcu = JDIMENSION(dinfo.max_v_samp_factor * DCTSIZE);
    raw->ycc = &yccTables();
    raw->imcu = -1;
    raw->nextRead = false;
    return true;
}

// Whether the component path pays. It decodes every iMCU row, which skipping avoids for those
// that hold no sampled row, and it makes each sampled pixel on its own, at about 20 times the
// cost a pixel of libjpeg's whole-row upsampling takes and 10 times that of its conversion; the
// row path upsamples every source row and converts the sampled ones, at every column.
bool rawPays(const RawRows& raw, JDIMENSION sourceWidth, JDIMENSION sourceRows,
             const std::int32_t* rows, int count, int width) {
    const JDIMENSION imcuRows = (sourceRows + raw.linesPerImcu - 1) / raw.linesPerImcu;
    std::uint64_t held = 0, sampled = 0;
    long lastImcu = -1, lastRow = -1;
    for (int i = 0; i < count; ++i) {
        const long k = long(JDIMENSION(rows[i]) / raw.linesPerImcu);
        held += k != lastImcu;
        sampled += rows[i] != lastRow;
        lastImcu = k;
        lastRow = rows[i];
    }
    if (held * 8 < std::uint64_t(imcuRows) * 7)
        return false;
    bool upsampled = false;
    for (int ci = 0; ci < raw.components; ++ci)
        upsampled |= raw.comp[ci].method != kFullSize;
    const std::uint64_t rowPath =
        std::uint64_t(sourceWidth) * ((upsampled ? sourceRows : 0) + 2 * sampled);
    return 20 * std::uint64_t(width) * sampled < rowPath;
}

// Room for a sample on either side of a stored row: the outermost sample repeated there lets
// the upsampling read a neighbour of every sample without a test.
constexpr JDIMENSION kPad = 8;

// zeroed: the rows start defined, as they must where a block's inverse DCT is skipped (nothing
// writes it then).
void allocateRaw(j_decompress_ptr dinfo, RawRows* raw, int count, bool zeroed) {
    for (int ci = 0; ci < raw->components; ++ci) {
        RawComponent& r = raw->comp[ci];
        // Whole blocks, as the decoder writes them.
        const JDIMENSION blocksWide = dinfo->comp_info[ci].width_in_blocks;
        r.lines = (*dinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(dinfo), JPOOL_IMAGE,
                                              blocksWide * DCTSIZE + 2 * kPad, 2 * r.rows + 1);
        for (JDIMENSION i = 0; i < 2 * r.rows + 1; ++i) {
            if (zeroed)
                std::memset(r.lines[i], 0, blocksWide * DCTSIZE + 2 * kPad);
            r.lines[i] += kPad;
        }
        r.sampled = (*dinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(dinfo), JPOOL_IMAGE,
                                                JDIMENSION(count), 1)[0];
    }
}

// Decodes the next iMCU row into the current slots (next false) or the next ones.
void readImcu(j_decompress_ptr dinfo, RawRows* raw, bool next) {
    JSAMPARRAY planes[4];
    for (int ci = 0; ci < raw->components; ++ci)
        planes[ci] = raw->comp[ci].lines + 1 + (next ? raw->comp[ci].rows : 0);
    if (jpeg_read_raw_data(dinfo, planes, raw->linesPerImcu) != raw->linesPerImcu)
        ERREXIT(dinfo, JERR_BAD_STATE);
    for (int ci = 0; ci < raw->components; ++ci)
        for (JDIMENSION i = 0; i < raw->comp[ci].rows; ++i) {
            JSAMPROW row = planes[ci][i];
            row[-1] = row[0];
            row[raw->comp[ci].width] = row[raw->comp[ci].width - 1];
        }
}

// Makes the following iMCU row the current one, keeping the last row of the one before.
void advanceImcu(j_decompress_ptr dinfo, RawRows* raw) {
    for (int ci = 0; ci < raw->components; ++ci) {
        RawComponent& r = raw->comp[ci];
        if (raw->imcu >= 0)
            std::memcpy(r.lines[0] - 1, r.lines[r.rows] - 1, r.width + 2);
        if (raw->nextRead)
            std::swap_ranges(r.lines + 1, r.lines + 1 + r.rows, r.lines + 1 + r.rows);
    }
    if (!raw->nextRead)
        readImcu(dinfo, raw, false);
    raw->nextRead = false;
    ++raw->imcu;
}

// Stored row i of a component, which lies in the current iMCU row or next to it.
JSAMPROW storedRow(j_decompress_ptr dinfo, RawRows* raw, const RawComponent& r, JDIMENSION i) {
    const long k = long(i / r.rows);
    if (k == raw->imcu)
        return r.lines[1 + i % r.rows];
    if (k < raw->imcu)
        return r.lines[0];
    if (!raw->nextRead) {
        readImcu(dinfo, raw, true);
        raw->nextRead = true;
    }
    return r.lines[1 + r.rows + i % r.rows];
}

// The component's samples of new-size row y at the given columns, as libjpeg's upsampler makes
// them: at the picture's edges the outermost samples stand in for the missing neighbours.
void sampleComponent(j_decompress_ptr dinfo, RawRows* raw, const RawComponent& r, JDIMENSION y,
                     const std::int32_t* columns, int count) {
    JSAMPROW out = r.sampled;
    if (r.method == kFullSize || r.method == kFancyWide || r.method == kRepeatOnly) {
        const JSAMPLE* in = storedRow(dinfo, raw, r, y / JDIMENSION(r.deeper));
        if (r.method == kFullSize) {
            for (int i = 0; i < count; ++i)
                out[i] = in[columns[i]];
        } else if (r.method == kRepeatOnly) {
            for (int i = 0; i < count; ++i)
                out[i] = in[columns[i] / r.wider];
        } else {
            for (int i = 0; i < count; ++i) { // odd columns lean right, even ones left
                const int x = columns[i], j = x >> 1, odd = x & 1;
                out[i] = JSAMPLE((in[j] * 3 + in[j - 1 + 2 * odd] + 1 + odd) >> 2);
            }
        }
        return;
    }
    // Twice as deep: the nearer stored row, and the one above (even rows) or below (odd rows).
    const JDIMENSION i = y >> 1;
    const bool above = (y & 1) == 0;
    const JDIMENSION other = above ? (i > 0 ? i - 1 : 0) : std::min(i + 1, r.height - 1);
    const JSAMPLE* near = storedRow(dinfo, raw, r, i);
    const JSAMPLE* far = storedRow(dinfo, raw, r, other);
    if (r.method == kFancyDeep) {
        const int bias = above ? 1 : 2;
        for (int k = 0; k < count; ++k) {
            const int x = columns[k];
            out[k] = JSAMPLE((near[x] * 3 + far[x] + bias) >> 2);
        }
        return;
    }
    for (int k = 0; k < count; ++k) {
        const int x = columns[k], j = x >> 1, odd = x & 1, n = j - 1 + 2 * odd;
        out[k] = JSAMPLE(((near[j] * 3 + far[j]) * 3 + near[n] * 3 + far[n] + 8 - odd) >> 4);
    }
}

// sampleComponent and the conversion below in one pass, for full-size luma and both chromas
// halved across and down.
void sampleYcc420Row(j_decompress_ptr dinfo, RawRows* raw, JDIMENSION y,
                     const std::int32_t* columns, int count, std::uint8_t* out) {
    const RawComponent &cb = raw->comp[1], &cr = raw->comp[2];
    const JSAMPLE* luma = storedRow(dinfo, raw, raw->comp[0], y);
    const JDIMENSION i = y >> 1;
    const bool above = (y & 1) == 0;
    const auto otherOf = [&](const RawComponent& r) {
        return above ? (i > 0 ? i - 1 : 0) : std::min(i + 1, r.height - 1);
    };
    const JSAMPLE* cbNear = storedRow(dinfo, raw, cb, i);
    const JSAMPLE* cbFar = storedRow(dinfo, raw, cb, otherOf(cb));
    const JSAMPLE* crNear = storedRow(dinfo, raw, cr, i);
    const JSAMPLE* crFar = storedRow(dinfo, raw, cr, otherOf(cr));
    const YccTables& t = *raw->ycc;
    for (int k = 0; k < count; ++k, out += 3) {
        const int x = columns[k], j = x >> 1, odd = x & 1, n = j - 1 + 2 * odd;
        const int b = ((cbNear[j] * 3 + cbFar[j]) * 3 + cbNear[n] * 3 + cbFar[n] + 8 - odd) >> 4;
        const int r = ((crNear[j] * 3 + crFar[j]) * 3 + crNear[n] * 3 + crFar[n] + 8 - odd) >> 4;
        const std::uint8_t* limited = t.limited + kLimitOffset + luma[x];
        out[0] = limited[t.crRed[r]];
        out[1] = limited[(t.cbGreen[b] + t.crGreen[r]) >> kYccShift];
        out[2] = limited[t.cbBlue[b]];
    }
}

// New-size row y sampled from the components: red, green, blue at each of the columns.
void sampleRawRow(j_decompress_ptr dinfo, RawRows* raw, const JpegHeader& header, JDIMENSION y,
                  const std::int32_t* columns, int count, std::uint8_t* out) {
    while (raw->imcu < long(y / raw->linesPerImcu))
        advanceImcu(dinfo, raw);
    if (raw->colour == kFromYcc && raw->comp[0].method == kFullSize &&
        raw->comp[1].method == kFancyBoth && raw->comp[2].method == kFancyBoth) {
        sampleYcc420Row(dinfo, raw, y, columns, count, out); // most photos: one pass
        return;
    }
    for (int ci = 0; ci < raw->components; ++ci)
        sampleComponent(dinfo, raw, raw->comp[ci], y, columns, count);
    const JSAMPLE* c0 = raw->comp[0].sampled;
    const JSAMPLE* c1 = raw->comp[1].sampled;
    const JSAMPLE* c2 = raw->comp[2].sampled;
    const YccTables& t = *raw->ycc;
    switch (raw->colour) {
    case kFromYcc:
        for (int i = 0; i < count; ++i, out += 3) {
            const std::uint8_t* limited = t.limited + kLimitOffset + c0[i];
            const int cb = c1[i], cr = c2[i];
            out[0] = limited[t.crRed[cr]];
            out[1] = limited[(t.cbGreen[cb] + t.crGreen[cr]) >> kYccShift];
            out[2] = limited[t.cbBlue[cb]];
        }
        break;
    case kFromRgb:
        for (int i = 0; i < count; ++i, out += 3) {
            out[0] = c0[i];
            out[1] = c1[i];
            out[2] = c2[i];
        }
        break;
    case kFromCmyk:
    case kFromYcck:
        for (int i = 0; i < count; ++i, out += 3) {
            std::uint8_t ink[4] = {c0[i], c1[i], c2[i], raw->comp[3].sampled[i]};
            if (raw->colour == kFromYcck) { // stored as YCbCr of the inverted ink, and black
                const std::uint8_t* limited = t.limited + kLimitOffset + 255 - ink[0];
                const int cb = ink[1], cr = ink[2];
                ink[0] = limited[-t.crRed[cr]];
                ink[1] = limited[-((t.cbGreen[cb] + t.crGreen[cr]) >> kYccShift)];
                ink[2] = limited[-t.cbBlue[cb]];
            }
            inkToRgb(header, ink, out);
        }
        break;
    }
}

// Reads what is left of the stream, so that damage anywhere in it fails the call.
void finishRaw(j_decompress_ptr dinfo, RawRows* raw) {
    while (dinfo->output_scanline < dinfo->output_height)
        readImcu(dinfo, raw, true);
}

// ---- Skipping the inverse DCT of blocks nothing samples. -------------------------------------
// A small new image samples few of the source's rows and columns, and a block of 8 × 8 stored
// samples that none of the samples read (upsampling included) never shows: its inverse DCT is
// skipped. The rest decodes as before, so the new image is the same by construction. libjpeg has
// no call for this: its inverse DCT methods are reached through cinfo->idct, a struct that
// jpeglib.h leaves opaque. Every libjpeg of this ABI (62) starts it as below, libjpeg-turbo's
// later ones too; the methods are swapped after jpeg_start_decompress has chosen them, and only
// where the checks in canSkipBlocks hold, or nothing is skipped.

using IdctMethod = void (*)(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY,
                            JDIMENSION);
struct IdctHead { // the first members of libjpeg's struct jpeg_inverse_dct
    void (*startPass)(j_decompress_ptr);
    IdctMethod inverseDct[MAX_COMPONENTS];
};

struct SkippedBlocks {
    bool fill; // a skipped block is filled: the rows are libjpeg's, which start undefined
    struct Component {
        IdctMethod transform;      // libjpeg's own method
        const JSAMPLE* rowRead;    // one a row of blocks: nonzero when a sample is read from it
        const JSAMPLE* columnRead; // the same for the columns of blocks
        JDIMENSION blockRows, blockColumns;
        JDIMENSION rowsPerImcu; // of blocks
        JDIMENSION imcu;        // the iMCU row being transformed
        JSAMPARRAY top;         // where its first row of blocks goes
    } comp[MAX_COMPONENTS];
};

extern "C" {
// libjpeg's coefficient controller transforms an iMCU row's blocks from its top row of blocks
// down, each row from the left: the first block of a component it hands over in an iMCU row
// gives where that row's top row of blocks goes. A first block that is not the leftmost one
// shows another order, and nothing of the component is skipped from then on.
static void transformIfRead(j_decompress_ptr cinfo, jpeg_component_info* compptr,
                            JCOEFPTR coefficients, JSAMPARRAY out, JDIMENSION column) {
    SkippedBlocks* skipped = reinterpret_cast<ErrorManager*>(cinfo->err)->skipped;
    SkippedBlocks::Component& c = skipped->comp[compptr->component_index];
    if (cinfo->output_iMCU_row != c.imcu) {
        c.imcu = cinfo->output_iMCU_row;
        c.top = out;
        if (column != 0)
            c.rowsPerImcu = 0; // no block is found within an iMCU row any more
    }
    const std::ptrdiff_t down = out - c.top;
    const JDIMENSION row = c.imcu * c.rowsPerImcu + JDIMENSION(down / DCTSIZE);
    const JDIMENSION col = column / DCTSIZE;
    // Anything else than what that order gives is transformed.
    if (down >= 0 && down % DCTSIZE == 0 && JDIMENSION(down / DCTSIZE) < c.rowsPerImcu &&
        column % DCTSIZE == 0 && row < c.blockRows && col < c.blockColumns &&
        !(c.rowRead[row] && c.columnRead[col])) {
        // Whole-row upsampling and conversion still read it, and find defined samples.
        if (skipped->fill)
            for (int i = 0; i < DCTSIZE; ++i)
                std::memset(out[i] + column, CENTERJSAMPLE, DCTSIZE);
        return;
    }
    c.transform(cinfo, compptr, coefficients, out, column);
}
}

// Marks the blocks along one side of a component that the new image's positions on that side
// (increasing, repeats allowed) read: a sample covers `factor` positions, and smoothing also
// reads the neighbour towards the position's side (the outermost sample standing in beyond the
// edges). Gives whether a block is left unread.
bool markRead(const std::int32_t* positions, int count, int factor, bool smoothed,
              JDIMENSION stored, JSAMPLE* read) {
    const auto mark = [&](JDIMENSION s) { read[s / DCTSIZE] = 1; };
    for (int i = 0; i < count; ++i) {
        if (i > 0 && positions[i] == positions[i - 1])
            continue;
        const auto p = JDIMENSION(positions[i]);
        if (!smoothed) {
            mark(p / JDIMENSION(factor));
            continue;
        }
        const JDIMENSION j = p >> 1;
        mark(j);
        mark((p & 1) != 0 ? std::min(j + 1, stored - 1) : (j > 0 ? j - 1 : 0));
    }
    return std::memchr(read, 0, (stored + DCTSIZE - 1) / DCTSIZE) != nullptr;
}

// Whether one side of a component may have a block that no position reads, judged from the
// spacing of nearest-neighbour positions alone (positions as nearestIndices gives them, over
// `length` of the source), so that sizes whose positions read every block pay nothing to know.
// False only where no block can be unread: no gap between the stored samples read is wide enough
// to hold a whole block, and the last one read lies in the last block.
bool mayLeaveUnread(JDIMENSION length, const std::int32_t* positions, int count, int factor,
                    bool smoothed, JDIMENSION stored) {
    const std::uint64_t f = smoothed ? 2 : std::uint64_t(factor);
    // Neighbouring positions lie at most ceil(length / count) apart, and their stored samples
    // at most ceil(that / f).
    const std::uint64_t gap =
        (std::uint64_t(length) + std::uint64_t(count) - 1) / std::uint64_t(count);
    if (positions[0] != 0 || (gap + f - 1) / f > DCTSIZE)
        return true;
    const auto last = JDIMENSION(positions[count - 1]);
    JDIMENSION read = last / JDIMENSION(f);
    if (smoothed && (last & 1) != 0)
        read = std::min(read + 1, stored - 1);
    return read < (stored - 1) / DCTSIZE * DCTSIZE;
}

// Whether this decoder's blocks can be skipped as above: libjpeg-turbo of ABI 62, decoding at
// full size with one inverse DCT for every component, as scaleC sets it up.
bool canSkipBlocks(const jpeg_decompress_struct& dinfo) {
#if JPEG_LIB_VERSION == 62 && defined(LIBJPEG_TURBO_VERSION_NUMBER)
    const char* const copyright = dinfo.err->jpeg_message_table[JMSG_COPYRIGHT];
    const auto* idct = reinterpret_cast<const IdctHead*>(dinfo.idct);
    if (copyright == nullptr || std::strstr(copyright, "libjpeg-turbo") == nullptr ||
        idct == nullptr || idct->startPass == nullptr || dinfo.num_components < 1 ||
        dinfo.num_components > MAX_COMPONENTS || dinfo.output_width != dinfo.image_width ||
        dinfo.output_height != dinfo.image_height)
        return false;
    for (int ci = 0; ci < dinfo.num_components; ++ci)
        if (idct->inverseDct[ci] == nullptr || idct->inverseDct[ci] != idct->inverseDct[0] ||
            dinfo.comp_info[ci].DCT_scaled_size != DCTSIZE ||
            dinfo.comp_info[ci].component_index != ci)
            return false;
    return true;
#else
    (void)dinfo;
    return false;
#endif
}

// After jpeg_start_decompress: skips the inverse DCT of every block that the new image's columns
// and rows (of the source, increasing) read nothing from, on the component path as on the row
// path: their upsampling reads the same samples. Gives whether it skips any. What it takes from
// the decoder's pool, a byte for each row and column of blocks, fits the room jpegDecodeBytes
// leaves for libjpeg's own structures and row buffers.
bool skipUnreadBlocks(j_decompress_ptr dinfo, const std::int32_t* columns, int width,
                      const std::int32_t* rows, int height) {
    bool may = false;
    for (int ci = 0; ci < dinfo->num_components && !may; ++ci) {
        const jpeg_component_info& info = dinfo->comp_info[ci];
        int wider = 1, deeper = 1;
        const Upsampling method = upsamplingOf(*dinfo, info, &wider, &deeper);
        may =
            mayLeaveUnread(dinfo->image_width, columns, width, wider,
                           method == kFancyWide || method == kFancyBoth, info.downsampled_width) ||
            mayLeaveUnread(dinfo->image_height, rows, height, deeper,
                           method == kFancyDeep || method == kFancyBoth, info.downsampled_height);
    }
    if (!may || !canSkipBlocks(*dinfo))
        return false;
    const auto pool = [&](std::size_t bytes) {
        return (*dinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(dinfo), JPOOL_IMAGE,
                                          bytes);
    };
    auto* skipped = static_cast<SkippedBlocks*>(pool(sizeof(SkippedBlocks)));
    auto* idct = reinterpret_cast<IdctHead*>(dinfo->idct);
    skipped->fill = !dinfo->raw_data_out; // the component path's rows start zeroed (allocateRaw)
    bool any = false;
    for (int ci = 0; ci < dinfo->num_components; ++ci) {
        const jpeg_component_info& info = dinfo->comp_info[ci];
        SkippedBlocks::Component& c = skipped->comp[ci];
        int wider = 1, deeper = 1;
        const Upsampling method = upsamplingOf(*dinfo, info, &wider, &deeper);
        c.blockColumns = (info.downsampled_width + DCTSIZE - 1) / DCTSIZE;
        c.blockRows = (info.downsampled_height + DCTSIZE - 1) / DCTSIZE;
        auto* columnRead = static_cast<JSAMPLE*>(pool(c.blockColumns));
        auto* rowRead = static_cast<JSAMPLE*>(pool(c.blockRows));
        std::memset(columnRead, 0, c.blockColumns);
        std::memset(rowRead, 0, c.blockRows);
        const bool unreadColumn =
            markRead(columns, width, wider, method == kFancyWide || method == kFancyBoth,
                     info.downsampled_width, columnRead);
        const bool unreadRow =
            markRead(rows, height, deeper, method == kFancyDeep || method == kFancyBoth,
                     info.downsampled_height, rowRead);
        c.columnRead = columnRead;
        c.rowRead = rowRead;
        c.rowsPerImcu = JDIMENSION(info.v_samp_factor);
        c.imcu = JDIMENSION(-1);
        c.top = nullptr;
        c.transform = idct->inverseDct[ci];
        if (unreadColumn || unreadRow) { // a component of none keeps its method and its speed
            idct->inverseDct[ci] = transformIfRead;
            any = true;
        }
    }
    if (any)
        reinterpret_cast<ErrorManager*>(dinfo->err)->skipped = skipped;
    return any;
}

// What the scaling call's error path reads after the jump, in its caller's frame as above.
struct ScaleFrame {
    jpeg_decompress_struct dinfo;
    jpeg_compress_struct cinfo;
    JumpTarget target;
    ErrorManager derr, cerr;
    MemoryDestination dest;
    StopMonitor monitor;
};

// Decodes and encodes at once: one decoder and one encoder, both released on every path.
void scaleIn(ScaleFrame* frame, const ScaleJob* job, OutputBuffer* out, Outcome* outcome) {
    jpeg_decompress_struct& dinfo = frame->dinfo;
    jpeg_compress_struct& cinfo = frame->cinfo;
    JumpTarget& target = frame->target;
    std::memset(&dinfo, 0, sizeof dinfo);
    std::memset(&cinfo, 0, sizeof cinfo);
    dinfo.err = initErrors(&frame->derr, &target);
    cinfo.err = initErrors(&frame->cerr, &target);
    if (setjmp(target.buf)) {
        outcome->take(target);
        jpeg_destroy_compress(&cinfo);
        jpeg_destroy_decompress(&dinfo);
        return;
    }
    jpeg_create_decompress(&dinfo);
    dinfo.mem->max_memory_to_use = job->maxMemory;
    watchStop(reinterpret_cast<j_common_ptr>(&dinfo), &frame->monitor, job->stop);
    useFile(&dinfo, job->file);
    MetadataKeeper kept; // what the header pass measured, and was taken from the budget
    keepMetadata(&dinfo, &kept, job->header->metadataBytes, true);
    jpeg_read_header(&dinfo, TRUE);
    if (!stillDescribes(*job->header, dinfo))
        ERREXIT(&dinfo, JERR_BAD_STATE);
    dinfo.out_color_space = outputSpace(dinfo.jpeg_color_space);
    dinfo.dct_method = JDCT_FLOAT;
    jpeg_calc_output_dimensions(&dinfo);
    RawRows raw;
    const bool components =
        setUpRaw(dinfo, &raw) && job->path != JpegScalePath::Rows &&
        (job->path == JpegScalePath::Components ||
         rawPays(raw, dinfo.output_width, dinfo.output_height, job->rows, job->height, job->width));
    dinfo.raw_data_out = components ? TRUE : FALSE;
    jpeg_start_decompress(&dinfo);
    const bool skipping = job->skipBlocks && skipUnreadBlocks(&dinfo, job->columns, job->width,
                                                              job->rows, job->height);
    if (components)
        allocateRaw(&dinfo, &raw, job->width, skipping);
    const bool skip = skipsExactly(dinfo);
    JSAMPARRAY line = components ? nullptr
                                 : (*dinfo.mem->alloc_sarray)(
                                       reinterpret_cast<j_common_ptr>(&dinfo), JPOOL_IMAGE,
                                       dinfo.output_width * JDIMENSION(dinfo.output_components), 1);
    JSAMPARRAY row = (*dinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&dinfo), JPOOL_IMAGE,
                                                JDIMENSION(job->width) * 3, 1);

    startEncoder(&cinfo, &frame->dest, out, job->width, job->height, !job->header->exifFirst);
    writeKeptMetadata(&cinfo, kept, JDIMENSION(job->width), JDIMENSION(job->height));
    int sampled = -1;
    while (cinfo.next_scanline < cinfo.image_height) {
        if (job->stop->requested()) { // an enlarged image may take long without decoding a row
            target.stopped = true;
            ERREXIT(&cinfo, JERR_BAD_STATE);
        }
        const int r = job->rows[cinfo.next_scanline];
        if (r != sampled) { // a repeated source row is sampled once
            if (components) {
                sampleRawRow(&dinfo, &raw, *job->header, JDIMENSION(r), job->columns, job->width,
                             row[0]);
            } else {
                readSourceRow(&dinfo, JDIMENSION(r), line, skip);
                sampleJpegRow(*job->header, line[0], job->columns, job->width, row[0]);
            }
            sampled = r;
        }
        if (job->thumbnail)
            job->thumbnail->take(int(cinfo.next_scanline), row[0]);
        jpeg_write_scanlines(&cinfo, row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The rest of the source is decoded too, so that damage anywhere in it fails the call. The
    // last row is read rather than skipped to: a skip to the very end leaves the stream unread.
    if (components)
        finishRaw(&dinfo, &raw);
    else if (dinfo.output_scanline < dinfo.output_height)
        readSourceRow(&dinfo, dinfo.output_height - 1, line, skip);
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
}

void scaleC(const ScaleJob* job, OutputBuffer* out, Outcome* outcome) {
    ScaleFrame frame;
    scaleIn(&frame, job, out, outcome);
}

// ---- The preview's decoding: reduced by libjpeg, and a bound on the scans it reads. -----------

// The preview's progress monitor: the stop request as for the others, and the count of scans.
struct PreviewMonitor {
    jpeg_progress_mgr pub; // first, as for the error manager
    const StopRequest* stop;
    int maxScans;
};

extern "C" {
static void checkPreview(j_common_ptr cinfo) {
    const auto* monitor = reinterpret_cast<PreviewMonitor*>(cinfo->progress);
    if (monitor->stop->requested()) {
        targetOf(cinfo)->stopped = true;
        ERREXIT(cinfo, JERR_BAD_STATE);
    }
    // Asked between the rows of blocks of every scan it reads, so a scan past the bound ends the
    // decoding before its first row.
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > monitor->maxScans)
        ERREXIT(cinfo, JWRN_BOGUS_PROGRESSION);
}
}

// What the preview's decoding reads after the jump, in its caller's frame as for the others.
struct PreviewFrame {
    jpeg_decompress_struct cinfo;
    JumpTarget target;
    ErrorManager err;
    PreviewMonitor monitor;
};

// Decodes at scaleNum/8 of the full size, handing every row to onRow.
// The stream must still be the one header describes: the rows are made for its size.
void decodePreviewIn(PreviewFrame* frame, const ByteSource* file, const JpegHeader* header,
                     int scaleNum, long maxMemory, int maxScans, RowSink onRow, void* context,
                     const StopRequest* stop, Outcome* outcome) {
    jpeg_decompress_struct& cinfo = frame->cinfo;
    JumpTarget& target = frame->target;
    PreviewMonitor& monitor = frame->monitor;
    std::memset(&cinfo, 0, sizeof cinfo); // so that destroying is safe at any point
    std::memset(&monitor, 0, sizeof monitor);
    monitor.pub.progress_monitor = checkPreview;
    monitor.stop = stop;
    monitor.maxScans = maxScans;
    cinfo.err = initErrors(&frame->err, &target);
    if (setjmp(target.buf)) {
        outcome->take(target);
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = maxMemory;
    cinfo.progress = &monitor.pub;
    useFile(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (!stillDescribes(*header, cinfo))
        ERREXIT(&cinfo, JERR_BAD_STATE);
    cinfo.out_color_space = outputSpace(cinfo.jpeg_color_space);
    cinfo.dct_method = JDCT_FLOAT;
    cinfo.scale_num = unsigned(scaleNum);
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    const JDIMENSION lines = JDIMENSION(std::max(cinfo.rec_outbuf_height, 16));
    JSAMPARRAY rows =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                   cinfo.output_width * JDIMENSION(cinfo.output_components), lines);
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, lines);
        for (JDIMENSION i = 0; i < got; ++i)
            onRow(context, int(first + i), rows[i]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

void decodePreviewC(const ByteSource* file, const JpegHeader* header, int scaleNum, long maxMemory,
                    int maxScans, RowSink onRow, void* context, const StopRequest* stop,
                    Outcome* outcome) {
    PreviewFrame frame;
    decodePreviewIn(&frame, file, header, scaleNum, maxMemory, maxScans, onRow, context, stop,
                    outcome);
}

// ---- The C++ side. -----------------------------------------------------------------------------

// Raises what a call's C frames reported.
void raise(const Outcome& outcome, const ByteSource& file) {
    if (outcome.stopRequested)
        throw Stopped();
    if (outcome.readFailed)
        file.throwReadError();
    if (outcome.code == JERR_OUT_OF_MEMORY || outcome.code == JERR_NO_BACKING_STORE)
        throw outOfResourcesError();
    if (outcome.code != 0)
        throw codecError(outcome.code);
}

long memoryFor(std::uint64_t bytes) {
    return long(std::min<std::uint64_t>(bytes, std::uint64_t(LONG_MAX)));
}

// libjpeg's own tables and structures, and our source's buffer, whatever the image's size.
constexpr std::uint64_t kCodecFixedBytes = std::uint64_t(512) << 10;
// Bytes a column of the row buffers of libjpeg and ours costs for each component: the decoder's
// context rows and upsampling (a few tens of rows) and a batch of 16 decoded rows, with room.
constexpr std::uint64_t kDecodeBytesPerColumn = 80;
constexpr std::uint64_t kEncodeBytesPerColumn = 3 * 64;
// No stream of the fixed settings comes near this for a real picture (noise takes about one
// byte a pixel); one past it fails as a stream that cannot grow.
constexpr std::uint64_t kStreamBytesPerPixel = 4;

// A start that most images at this quality fit; the buffer doubles when they do not.
OutputBuffer newOutput(int width, int height, std::size_t limit) {
    OutputBuffer out{QByteArray(), 0, std::max<std::size_t>(limit, 1), false};
    out.bytes.resize(
        qsizetype(std::min(std::clamp<std::size_t>(std::size_t(width) * std::size_t(height) / 2,
                                                   65536, std::size_t(16) << 20),
                           out.limit)));
    return out;
}

// The thumbnail's stream, or none when it would not fit any EXIF segment: none is better than a
// stale one.
std::optional<JpegStream> encodeThumbnail(const ExifThumbnail& thumbnail) {
    try {
        return thumbnail.encode(65533);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Puts the thumbnail into the stream's EXIF segment, which was written without one; where it
// does not fit the segment or the buffer's limit, the segment stays so.
void insertThumbnail(OutputBuffer* out, const JpegStream& thumbnail) noexcept {
    // The segment grows in place: the bytes after it move up, so room for the thumbnail and its
    // directory is all the buffer needs.
    const std::size_t needed = out->size + thumbnail.size() + 256;
    if (needed > std::size_t(out->bytes.size())) {
        if (needed > out->limit)
            return;
        try {
            out->bytes.resize(qsizetype(needed));
        } catch (const std::bad_alloc&) {
            return;
        }
    }
    out->size = insertExifThumbnail(reinterpret_cast<std::uint8_t*>(out->bytes.data()), out->size,
                                    std::size_t(out->bytes.size()),
                                    reinterpret_cast<const std::uint8_t*>(thumbnail.data()),
                                    thumbnail.size());
}

// libjpeg's reduced sizes round up: ceil(side × n / 8).
int reducedSide(int full, int n) {
    return int((std::int64_t(full) * n + 7) / 8);
}

// The smallest n of n/8 that still covers atLeast, or 8.
int reducedScale(const JpegHeader& header, QSize atLeast) {
    int n = 1;
    while (n < 8 && (reducedSide(header.width, n) < atLeast.width() ||
                     reducedSide(header.height, n) < atLeast.height()))
        ++n;
    return n;
}

} // namespace

// The finished stream, holding no more than its bytes.
JpegStream::JpegStream(OutputBuffer& out) : bytes_(std::move(out.bytes)) {
    bytes_.truncate(qsizetype(out.size));
    bytes_.squeeze(); // shrinks in place
}

static_assert(kJpegMaxDimension == JPEG_MAX_DIMENSION);

Error jpegTooBigError() {
    return codecError(int(JERR_IMAGE_TOO_BIG));
}

Error jpegCutShortError() {
    return codecError(int(JWRN_JPEG_EOF));
}

JpegHeader readJpegHeader(const ByteSource& file) {
    JpegHeader header;
    Outcome outcome;
    decodeC(&file, &header, 0, 0, nullptr, nullptr, nullptr, &outcome);
    raise(outcome, file);
    // Whether the stream begins with its EXIF: where these bytes cannot be read, it does not.
    std::uint8_t head[12];
    std::size_t got = 0;
    while (got < sizeof head) {
        const std::int64_t n = file.readAt(std::int64_t(got), head + got, sizeof head - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    header.exifFirst = exifAtStart(head, got);
    return header;
}

void checkJpegArea(const JpegHeader& header, const MemoryBudget& budget) {
    if (!MemoryBudget(budget.limit())
             .allows(std::uint64_t(header.width) * std::uint64_t(header.height),
                     std::uint64_t(std::max(header.components, 3))))
        throw outOfResourcesError();
}

std::uint64_t jpegDecodeBytes(const JpegHeader& header) {
    return Cost()
        .add(header.coefficientBytes)
        .add(std::uint64_t(std::max(header.width, 0)),
             std::uint64_t(std::max({header.storedComponents, header.components, 1})) *
                 kDecodeBytesPerColumn)
        .add(kCodecFixedBytes)
        .total();
}

std::uint64_t jpegEncodeBytes(int width) {
    return Cost().add(std::uint64_t(width), kEncodeBytesPerColumn).add(kCodecFixedBytes).total();
}

std::uint64_t jpegStreamBytes(int width, int height, std::uint64_t metadataBytes) {
    // Whole MCUs of 16 × 16 pixels, and room for the headers.
    const std::uint64_t w = (std::uint64_t(width) + 15) / 16 * 16;
    const std::uint64_t h = (std::uint64_t(height) + 15) / 16 * 16;
    return Cost().add(w * h, kStreamBytesPerPixel).add(65536).add(metadataBytes).total();
}

std::uint64_t jpegScaleBytes(const JpegHeader& header, int width, int height) {
    return Cost()
        .add(jpegDecodeBytes(header))
        .add(header.metadataBytes)
        .add(std::uint64_t(width) + std::uint64_t(height), sizeof(std::int32_t))
        .add(std::uint64_t(width), 3)
        .add(jpegEncodeBytes(width))
        .add(header.metadataBytes > 0 ? kMetadataRewriteBytes : 0)
        // its encoder comes after the image's is gone, and is no wider
        .add(header.exifThumbnail ? ExifThumbnail::bytesFor() : 0)
        .total();
}

std::uint64_t jpegScanBytes(const ByteSource& file) noexcept {
    // A byte at a time from a buffer of the file; -1 at its end or on a failed read.
    struct Reader {
        explicit Reader(const ByteSource& f) : file(f) {}
        const ByteSource& file;
        std::int64_t at = 0;
        std::size_t next = 0, size = 0;
        unsigned char buffer[65536];
        int get() {
            if (next == size) {
                const std::int64_t got = file.readAt(at, buffer, sizeof buffer);
                if (got <= 0)
                    return -1;
                at += got;
                next = 0;
                size = std::size_t(got);
            }
            return buffer[next++];
        }
    };
    Reader in(file);
    if (in.get() != 0xFF || in.get() != 0xD8) // start of image
        return 0;
    std::uint64_t bytes = 0;
    int marker = -1; // the marker just read, or -1 to look for the next
    for (;;) {
        if (marker < 0) { // whatever lies between segments is passed over, as libjpeg does
            int c = in.get();
            while (c >= 0 && c != 0xFF)
                c = in.get();
            while (c == 0xFF)
                c = in.get();
            if (c < 0)
                return bytes;
            marker = c;
        }
        if (marker == JPEG_EOI)
            return bytes;
        const bool standalone = marker == 0x01 || (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7);
        const bool scan = marker == 0xDA;
        marker = -1;
        if (standalone)
            continue;
        const int high = in.get(), low = in.get();
        if (low < 0)
            return bytes;
        for (int length = (high << 8 | low) - 2; length > 0; --length)
            if (in.get() < 0)
                return bytes;
        if (!scan)
            continue;
        // Entropy-coded data up to the next marker that is neither a stuffed zero nor a restart.
        for (;;) {
            int c = in.get();
            if (c < 0)
                return bytes;
            if (c != 0xFF) {
                ++bytes;
                continue;
            }
            do
                c = in.get();
            while (c == 0xFF);
            if (c < 0)
                return bytes;
            if (c == 0) {
                ++bytes;
            } else if (c < JPEG_RST0 || c > JPEG_RST0 + 7) {
                marker = c;
                break;
            }
        }
    }
}

bool jpegFirstScansCoverTheirBlocks(const ByteSource& file) noexcept {
    struct Reader { // a byte at a time from a buffer of the file; -1 at its end or on a failure
        explicit Reader(const ByteSource& f) : file(f) {}
        const ByteSource& file;
        std::int64_t at = 0;
        std::size_t next = 0, size = 0;
        unsigned char buffer[65536];
        int get() {
            if (next == size) {
                const std::int64_t got = file.readAt(at, buffer, sizeof buffer);
                if (got <= 0)
                    return -1;
                at += got;
                next = 0;
                size = std::size_t(got);
            }
            return buffer[next++];
        }
    };
    struct Component {
        int id, h, v;
    };
    Reader in(file);
    if (in.get() != 0xFF || in.get() != 0xD8)
        return true; // not a stream this measures
    std::uint64_t width = 0, height = 0;
    std::vector<Component> components;
    int hMax = 1, vMax = 1;
    // The blocks of a component, without the padding of whole MCUs: at most 2^13 × 2^13.
    const auto blocksOf = [&](const Component& c) {
        const auto side = [](std::uint64_t full, int f, int fMax) {
            return ((full * std::uint64_t(f) + std::uint64_t(fMax) - 1) / std::uint64_t(fMax) + 7) /
                   8;
        };
        return side(width, c.h, hMax) * side(height, c.v, vMax);
    };
    int marker = -1;
    for (;;) {
        if (marker < 0) {
            int c = in.get();
            while (c >= 0 && c != 0xFF)
                c = in.get();
            while (c == 0xFF)
                c = in.get();
            if (c < 0)
                return true;
            marker = c;
        }
        if (marker == JPEG_EOI)
            return true;
        const bool standalone = marker == 0x01 || (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7);
        const int current = marker;
        marker = -1;
        if (standalone)
            continue;
        const int high = in.get(), low = in.get();
        if (low < 0)
            return true;
        std::vector<int> payload;
        for (int length = (high << 8 | low) - 2; length > 0; --length) {
            const int c = in.get();
            if (c < 0)
                return true;
            if (payload.size() < 1024) // far more than any frame or scan header holds
                payload.push_back(c);
        }
        const bool frame = current >= 0xC0 && current <= 0xCF && current != 0xC4 &&
                           current != 0xC8 && current != 0xCC;
        if (frame && current >= 0xC9)
            return true; // arithmetic coding may spend less than a bit on a block
        if (frame && payload.size() >= 6) {
            height = std::uint64_t(payload[1] << 8 | payload[2]);
            width = std::uint64_t(payload[3] << 8 | payload[4]);
            components.clear();
            hMax = vMax = 1;
            for (std::size_t i = 6; i + 2 < payload.size() && components.size() < 4; i += 3) {
                const Component c{payload[i], std::max(payload[i + 1] >> 4, 1),
                                  std::max(payload[i + 1] & 15, 1)};
                hMax = std::max(hMax, c.h);
                vMax = std::max(vMax, c.v);
                components.push_back(c);
            }
            continue;
        }
        if (current != 0xDA || payload.empty())
            continue;
        // A scan: the blocks it must code a first value for, then its coded data.
        const std::size_t count = std::size_t(payload[0]);
        std::uint64_t blocks = 0;
        if (payload.size() >= 1 + 2 * count + 3) {
            const int ss = payload[1 + 2 * count], ah = payload[3 + 2 * count] >> 4;
            if (ss == 0 && ah == 0)
                for (std::size_t i = 0; i < count; ++i)
                    for (const Component& c : components)
                        if (c.id == payload[1 + 2 * i])
                            blocks += blocksOf(c);
        }
        std::uint64_t bytes = 0;
        for (;;) {
            int c = in.get();
            if (c >= 0 && c != 0xFF) {
                ++bytes;
                continue;
            }
            while (c == 0xFF)
                c = in.get();
            if (c < 0)
                return bytes >= blocks / 8;
            if (c == 0) {
                ++bytes;
            } else if (c < JPEG_RST0 || c > JPEG_RST0 + 7) {
                marker = c;
                break;
            }
        }
        if (bytes < blocks / 8)
            return false;
    }
}

void decodeJpegAll(const ByteSource& file, const JpegHeader& header, const MemoryBudget& budget,
                   const StopRequest& stop) {
    checkJpegArea(header, budget);
    const std::uint64_t holds = jpegDecodeBytes(header);
    if (!budget.allows(holds))
        throw outOfResourcesError();
    JpegHeader again;
    Outcome outcome;
    decodeC(&file, &again, 8, memoryFor(holds), nullptr, nullptr, &stop, &outcome);
    raise(outcome, file);
}

JpegStream scaleJpeg(const ByteSource& file, const JpegHeader& header, int width, int height,
                     MemoryBudget& budget, const StopRequest& stop, JpegScalePath path,
                     bool skipUnreadBlocks) {
    checkJpegArea(header, budget);
    // The kept metadata lives in the decoder's pool, which libjpeg counts against its limit.
    const std::uint64_t decoding = jpegDecodeBytes(header) + header.metadataBytes;
    budget.take(jpegScaleBytes(header, width, height));
    const std::vector<std::int32_t> columns = nearestIndices(header.width, width);
    const std::vector<std::int32_t> rows = nearestIndices(header.height, height);
    OutputBuffer out = newOutput(width, height, std::size_t(budget.left()));
    std::optional<ExifThumbnail> thumbnail;
    if (header.exifThumbnail)
        thumbnail.emplace(width, height);
    const ScaleJob job{&file,
                       &header,
                       width,
                       height,
                       columns.data(),
                       rows.data(),
                       memoryFor(decoding),
                       &stop,
                       thumbnail ? &*thumbnail : nullptr,
                       path,
                       skipUnreadBlocks};
    Outcome outcome;
    scaleC(&job, &out, &outcome);
    if (out.outOfMemory)
        throw outOfResourcesError();
    raise(outcome, file);
    if (thumbnail && thumbnail->complete())
        if (const std::optional<JpegStream> small = encodeThumbnail(*thumbnail))
            insertThumbnail(&out, *small);
    budget.take(out.size);
    return JpegStream(out);
}

QSize jpegReducedSize(const JpegHeader& header, QSize atLeast) {
    const int n = reducedScale(header, atLeast);
    return {reducedSide(header.width, n), reducedSide(header.height, n)};
}

std::uint64_t jpegReducedBytes(const JpegHeader& header, QSize atLeast) {
    const QSize size = jpegReducedSize(header, atLeast);
    return Cost()
        .add(jpegDecodeBytes(header))
        .add(std::uint64_t(size.width()) * std::uint64_t(size.height()),
             header.components == 1 ? 1 : 3)
        .add(std::uint64_t(size.width()), sizeof(std::int32_t))
        .total();
}

namespace {

// A picture decoded at libjpeg's smallest reduced size that covers atLeast, its memory taken from
// the budget first; onRow stores each decoded row in it.
struct ReducedPicture {
    const JpegHeader& header;
    std::uint64_t decoding;
    int n;
    QImage image;
    std::vector<std::int32_t> columns;

    ReducedPicture(const JpegHeader& source, QSize atLeast, MemoryBudget& budget)
        : header(source), decoding(jpegDecodeBytes(source)) {
        checkJpegArea(header, budget);
        budget.take(decoding);
        n = reducedScale(header, atLeast);
        const int w = reducedSide(header.width, n), h = reducedSide(header.height, n);
        budget.take(std::uint64_t(w) * std::uint64_t(h), header.components == 1 ? 1 : 3);
        image = QImage(w, h,
                       header.components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        if (image.isNull())
            throw outOfResourcesError();
        budget.take(std::uint64_t(w), sizeof(std::int32_t));
        columns.resize(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x)
            columns[std::size_t(x)] = x;
    }

    static void onRow(void* p, int y, const std::uint8_t* samples) noexcept {
        auto* c = static_cast<ReducedPicture*>(p);
        if (y >= c->image.height())
            return;
        uchar* line = c->image.scanLine(y);
        if (c->header.components == 1)
            std::memcpy(line, samples, std::size_t(c->image.width()));
        else
            sampleJpegRow(c->header, samples, c->columns.data(), c->image.width(), line);
    }
};

} // namespace

QImage decodeJpegReduced(const ByteSource& file, QSize atLeast, MemoryBudget& budget,
                         const StopRequest& stop) {
    const JpegHeader header = readJpegHeader(file);
    ReducedPicture picture(header, atLeast, budget);
    JpegHeader again;
    Outcome outcome;
    decodeC(&file, &again, picture.n, memoryFor(picture.decoding), &ReducedPicture::onRow, &picture,
            &stop, &outcome);
    raise(outcome, file);
    return std::move(picture.image);
}

Error jpegTooManyScansError() {
    return codecError(int(JWRN_BOGUS_PROGRESSION));
}

QImage decodeJpegPreview(const ByteSource& file, const JpegHeader& header, QSize atLeast,
                         MemoryBudget& budget, const StopRequest& stop, int maxScans) {
    ReducedPicture picture(header, atLeast, budget);
    Outcome outcome;
    decodePreviewC(&file, &header, picture.n, memoryFor(picture.decoding), maxScans,
                   &ReducedPicture::onRow, &picture, &stop, &outcome);
    raise(outcome, file);
    return std::move(picture.image);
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
        for (int i = 0; i < count; ++i, out += 3)
            inkToRgb(header, samples + std::size_t(columns[i]) * 4, out);
        break;
    }
}

JpegStream encodeJpegRows(int width, int height, JpegRowSource rowAt, void* context,
                          std::size_t maxBytes) {
    OutputBuffer out = newOutput(width, height, maxBytes);
    Outcome outcome;
    encodeC(width, height, rowAt, context, &out, &outcome);
    if (out.outOfMemory)
        throw outOfResourcesError();
    if (outcome.code != 0)
        throw codecError(outcome.code);
    return JpegStream(out);
}

} // namespace tobrik::imaging

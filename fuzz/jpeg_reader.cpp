// The JPEG reading path on any bytes: the header with the metadata a copy keeps, the full-size
// decoding streamed into the encoder at a small and a larger size (the kept metadata after the
// JFIF header, or in its place where the stream begins with its EXIF; the EXIF pixel size set),
// the preview's measures of coded data and its reduced decodings. An input that is a description
// stands for the long file it expands to (thousands of segments or repeated scans).
#include "FuzzSupport.h"
#include "imaging/JpegCodec.h"
#include "imaging/JpegMetadata.h"
#include "platform/Error.h"

#include <cstring>

using namespace tobrik;
using namespace tobrik::imaging;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    return fuzz::mutate(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file = fuzz::fileOf(fuzz::bytes(data, size));
    const MemorySource source(file);
    TOBRIK_FUZZ_CHECK(jpegScanBytes(source) <= std::uint64_t(file.size()));
    (void)jpegFirstScansCoverTheirBlocks(source); // any bytes: an answer, never a fault
    try {
        const JpegHeader header = readJpegHeader(source);
        TOBRIK_FUZZ_CHECK(header.width > 0 && header.height > 0);
        TOBRIK_FUZZ_CHECK(header.orientation >= 1 && header.orientation <= 8);
        TOBRIK_FUZZ_CHECK(header.metadataBytes <= kMetadataMax);
        TOBRIK_FUZZ_CHECK(header.exifFirst == exifAtStart(data, size));
        for (const auto& [w, h] : {std::pair{16, 9}, std::pair{300, 2}}) {
            MemoryBudget budget(fuzz::kFuzzMemory);
            const JpegStream out = scaleJpeg(source, header, w, h, budget);
            TOBRIK_FUZZ_CHECK(out.size() > 12);
            if (header.exifFirst) // the EXIF segment right after the start of image, as it was
                TOBRIK_FUZZ_CHECK(std::memcmp(out.data(), data, 4) == 0 &&
                                  std::memcmp(out.data() + 6, "Exif\0\0", 6) == 0);
            else
                TOBRIK_FUZZ_CHECK(QByteArray(out.data(), 4) == "\xFF\xD8\xFF\xE0");
        }
        MemoryBudget budget(fuzz::kFuzzMemory);
        const QImage preview = decodeJpegReduced(source, QSize(50, 40), budget);
        TOBRIK_FUZZ_CHECK(!preview.isNull());
        // The pane's own decoding, with its bound on the scans (low here, so that it is met).
        MemoryBudget paneBudget(fuzz::kFuzzMemory);
        const QImage pane = decodeJpegPreview(source, header, QSize(30, 20), paneBudget, {}, 3);
        TOBRIK_FUZZ_CHECK(pane.size() == preview.size() || pane.width() < preview.width() ||
                          pane.height() < preview.height());
    } catch (const Error&) {
    }
    return 0;
}

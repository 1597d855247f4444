// The JPEG reading path on any bytes: the header, the full-size decoding streamed into the
// encoder at a small and a larger size, and the preview's reduced decoding.
#include "FuzzSupport.h"
#include "imaging/JpegCodec.h"
#include "platform/Error.h"

using namespace tobrik;
using namespace tobrik::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file = fuzz::bytes(data, size);
    const MemorySource source(file);
    try {
        const JpegHeader header = readJpegHeader(source);
        TOBRIK_FUZZ_CHECK(header.width > 0 && header.height > 0);
        for (const auto& [w, h] : {std::pair{16, 9}, std::pair{300, 2}}) {
            MemoryBudget budget(fuzz::kFuzzMemory);
            const JpegStream out = scaleJpeg(source, header, w, h, budget);
            TOBRIK_FUZZ_CHECK(out.size() > 4 && std::uint8_t(out.data()[0]) == 0xFF);
        }
        MemoryBudget budget(fuzz::kFuzzMemory);
        const QImage preview = decodeJpegReduced(source, QSize(50, 40), budget);
        TOBRIK_FUZZ_CHECK(!preview.isNull());
    } catch (const Error&) {
    }
    return 0;
}

// The bitmap reader on any bytes: the header check, then every row of the picture sampled as the
// resizer does (nearest neighbour, and the AND rule for two colours), shrunk and enlarged. An
// input that is a description stands for the long file it expands to (run-length streams of
// millions of records).
#include "FuzzSupport.h"
#include "imaging/BmpDecoder.h"
#include "imaging/WholeFileCodecs.h"
#include "platform/Error.h"

using namespace tobrik;
using namespace tobrik::imaging;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned seed) {
    return fuzz::mutate(data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file = fuzz::fileOf(fuzz::bytes(data, size));
    const MemorySource source(file);
    try {
        const BmpLayout layout = readBmpLayout(source);
        TOBRIK_FUZZ_CHECK(layout.width >= 0 && layout.height >= 0);
        // Each size expands a run-length stream once more: a long stream (a second or more of
        // instrumented work for each) goes through one of them, picked by its length.
        const bool longStream = file.size() > (qsizetype(1) << 20);
        int pass = 0;
        auto runs = [&] { return !longStream || pass++ == int(file.size() % 4); };
        for (const auto& [w, h] : {std::pair{7, 5}, std::pair{1, 300}, std::pair{64, 64}}) {
            if (!runs())
                continue;
            MemoryBudget budget(fuzz::kFuzzMemory);
            BmpScaler scaler(source, layout, w, h, budget);
            for (int y = 0; y < h; ++y)
                TOBRIK_FUZZ_CHECK(scaler.row(y) != nullptr);
        }
        if (runs()) {
            MemoryBudget budget(fuzz::kFuzzMemory);
            const Raster whole = decodeBmp(source, layout, budget);
            TOBRIK_FUZZ_CHECK(whole.empty() ||
                              (whole.width() == layout.width && whole.height() == layout.height));
        }
    } catch (const Error&) {
        // refused with a message for the user: fine
    }
    return 0;
}

// The bitmap reader on any bytes: the header check, then every row of the picture sampled as the
// resizer does (nearest neighbour, and the AND rule for two colours), shrunk and enlarged.
#include "FuzzSupport.h"
#include "imaging/BmpDecoder.h"
#include "imaging/WholeFileCodecs.h"
#include "platform/Error.h"

using namespace tobrik;
using namespace tobrik::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray file = fuzz::bytes(data, size);
    const MemorySource source(file);
    try {
        const BmpLayout layout = readBmpLayout(source);
        TOBRIK_FUZZ_CHECK(layout.width >= 0 && layout.height >= 0);
        for (const auto& [w, h] : {std::pair{7, 5}, std::pair{1, 300}, std::pair{64, 64}}) {
            MemoryBudget budget(fuzz::kFuzzMemory);
            BmpScaler scaler(source, layout, w, h, budget);
            for (int y = 0; y < h; ++y)
                TOBRIK_FUZZ_CHECK(scaler.row(y) != nullptr);
        }
        MemoryBudget budget(fuzz::kFuzzMemory);
        const Raster whole = decodeBmp(source, layout, budget);
        TOBRIK_FUZZ_CHECK(whole.empty() ||
                          (whole.width() == layout.width && whole.height() == layout.height));
    } catch (const Error&) {
        // refused with a message for the user: fine
    }
    return 0;
}

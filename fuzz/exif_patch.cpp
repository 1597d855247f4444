// The EXIF reader on any TIFF structure: the orientation, and the pixel size set in place. The
// input follows "Exif\0\0" as in the segment. Setting changes at most the bytes of the two values,
// and nothing when it says it set nothing.
#include "FuzzSupport.h"
#include "imaging/JpegMetadata.h"

#include <cstring>
#include <vector>

using namespace tobrik;
using namespace tobrik::imaging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> body = {'E', 'x', 'i', 'f', 0, 0};
    body.insert(body.end(), data, data + size);
    const int orientation = exifOrientation(body.data(), body.size());
    TOBRIK_FUZZ_CHECK(orientation >= 1 && orientation <= 8);
    // a size a SHORT holds, and one it does not
    for (const auto& [w, h] : {std::pair{300u, 200u}, std::pair{70000u, 5u}}) {
        const std::vector<std::uint8_t> before = body;
        const bool set = patchExifPixelSize(body.data(), body.size(), w, h);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < body.size(); ++i)
            changed += body[i] != before[i];
        TOBRIK_FUZZ_CHECK(changed <= 8 && (set || changed == 0));
        TOBRIK_FUZZ_CHECK(std::memcmp(body.data(), "Exif\0\0", 6) == 0);
    }
    return 0;
}

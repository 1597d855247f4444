// The metadata rewriting on any bytes: the EXIF reader (the orientation, the pixel sizes of each
// integer type set in place, the thumbnail removed and a new one appended), the XMP packet's
// sizes (past what the packet's reader cannot read), the Photoshop resources without their
// thumbnails, the thumbnail put into a stream's EXIF segment, and whether a stream begins with
// its EXIF. The input follows each kind's identifier, as in the segment. Nothing may read or
// write outside its buffer, and each result keeps its promises.
#include "FuzzSupport.h"
#include "imaging/JpegMetadata.h"

#include <cstring>
#include <string_view>
#include <vector>

using namespace tobrik;
using namespace tobrik::imaging;

namespace {

std::vector<std::uint8_t> after(std::string_view id, const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> body(id.begin(), id.end());
    body.insert(body.end(), data, data + size);
    return body;
}

bool startsWith(const std::vector<std::uint8_t>& body, std::string_view id) {
    return body.size() >= id.size() && std::memcmp(body.data(), id.data(), id.size()) == 0;
}

const std::uint8_t kThumb[] = {0xFF, 0xD8, 0xFF, 0xD9};

void exif(const std::uint8_t* data, std::size_t size) {
    constexpr std::string_view id("Exif\0\0", 6);
    std::vector<std::uint8_t> body = after(id, data, size);
    const int orientation = exifOrientation(body.data(), body.size());
    TOBRIK_FUZZ_CHECK(orientation >= 1 && orientation <= 8);
    // a size a SHORT holds, and one it does not
    for (const auto& [w, h] : {std::pair{300u, 200u}, std::pair{70000u, 5u}}) {
        const std::vector<std::uint8_t> before = body;
        const bool set = patchExifPixelSize(body.data(), body.size(), w, h);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < body.size(); ++i)
            changed += body[i] != before[i];
        TOBRIK_FUZZ_CHECK(changed <= 16 && (set || changed == 0));
        TOBRIK_FUZZ_CHECK(startsWith(body, id));
    }
    const std::size_t kept = removeExifThumbnail(body.data(), body.size());
    TOBRIK_FUZZ_CHECK(kept <= body.size() && kept >= id.size());
    body.resize(kept);
    TOBRIK_FUZZ_CHECK(!exifHasThumbnail(body.data(), body.size()));
    if (const std::size_t growth = exifThumbnailGrowth(body.data(), body.size(), sizeof kThumb)) {
        TOBRIK_FUZZ_CHECK(body.size() + growth <= 65533);
        body.resize(kept + growth);
        appendExifThumbnail(body.data(), kept, kThumb, sizeof kThumb);
        TOBRIK_FUZZ_CHECK(exifHasThumbnail(body.data(), body.size()));
        TOBRIK_FUZZ_CHECK(
            std::memcmp(body.data() + body.size() - sizeof kThumb, kThumb, sizeof kThumb) == 0);
    }
}

void xmp(const std::uint8_t* data, std::size_t size) {
    constexpr std::string_view id("http://ns.adobe.com/xap/1.0/\0", 29);
    const std::vector<std::uint8_t> body = after(id, data, size);
    std::vector<std::uint8_t> out(body.size() + kXmpGrowthMax);
    for (const auto& [w, h] : {std::pair{3u, 2u}, std::pair{4000000000u, 7u}}) {
        const std::size_t written = rewriteXmpPixelSize(body.data(), body.size(), out.data(), w, h);
        TOBRIK_FUZZ_CHECK(written == 0 || (written <= out.size() && written >= id.size() &&
                                           std::memcmp(out.data(), id.data(), id.size()) == 0));
        if (written == 0)
            continue;
        // the rewritten packet reads the same way, and states the new size already
        std::vector<std::uint8_t> again(written + kXmpGrowthMax);
        TOBRIK_FUZZ_CHECK(rewriteXmpPixelSize(out.data(), written, again.data(), w, h) == 0);
    }
}

void photoshop(const std::uint8_t* data, std::size_t size) {
    constexpr std::string_view id("Photoshop 3.0\0", 14);
    std::vector<std::uint8_t> body = after(id, data, size);
    const std::size_t kept = dropPhotoshopThumbnails(body.data(), body.size());
    TOBRIK_FUZZ_CHECK(kept <= body.size() && startsWith(body, id));
    // nothing left to drop
    std::vector<std::uint8_t> again(body.begin(), body.begin() + std::ptrdiff_t(kept));
    TOBRIK_FUZZ_CHECK(dropPhotoshopThumbnails(again.data(), again.size()) == kept);
}

void stream(const std::uint8_t* data, std::size_t size) {
    TOBRIK_FUZZ_CHECK(!exifAtStart(data, size) ||
                      (size >= 12 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF &&
                       data[3] == 0xE1 && std::memcmp(data + 6, "Exif\0\0", 6) == 0));
    std::vector<std::uint8_t> s(data, data + size);
    s.resize(size + 512);
    const std::size_t written =
        insertExifThumbnail(s.data(), size, s.size(), kThumb, sizeof kThumb);
    TOBRIK_FUZZ_CHECK(written >= size && written <= s.size());
    TOBRIK_FUZZ_CHECK(written == size || std::memcmp(s.data(), data, 4) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    exif(data, size);
    xmp(data, size);
    photoshop(data, size);
    stream(data, size);
    return 0;
}

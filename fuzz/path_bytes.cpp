// File names as bytes: any byte string read as a text and written back is the same byte string,
// and a text is never written as bytes that read back as another text.
#include "FuzzSupport.h"
#include "platform/PathBytes.h"

#include <algorithm>
#include <cstring>

using namespace tobrik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString text = pathFromBytes(bytes);
    const std::optional<QByteArray> back = pathToBytes(text);
    // No file name holds a NUL; every other byte string comes back unchanged.
    if (bytes.contains('\0'))
        TOBRIK_FUZZ_CHECK(!back);
    else
        TOBRIK_FUZZ_CHECK(back && *back == bytes);

    // The same input as UTF-16 text: what is written for it is a file name, and one that reads
    // back as that very text unless the text holds escapes (which may spell out UTF-8 together).
    QString typed(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(typed.data(), data, size / 2 * 2); // the input need not be aligned for char16_t
    if (const std::optional<QByteArray> written = pathToBytes(typed)) {
        TOBRIK_FUZZ_CHECK(!written->contains('\0'));
        const QString read = pathFromBytes(*written);
        TOBRIK_FUZZ_CHECK(pathToBytes(read) == written);
        const bool escapes = std::any_of(typed.begin(), typed.end(), [](QChar c) {
            return c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF;
        });
        TOBRIK_FUZZ_CHECK(escapes || read == typed);
    }
    return 0;
}

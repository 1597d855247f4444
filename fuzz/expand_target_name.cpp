// The target-pattern language on any pattern, source and number, with both separators: no
// crash, no undefined behaviour, and the folder part of the pattern comes through as it is.
#include "batch/ExpandTargetName.h"
#include "FuzzSupport.h"

using namespace tobrik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const int n = int(data[0]) * 37 - 100; // numbers of any sign, several digits
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    const qsizetype split = rest.indexOf('\0');
    const QString pattern = QString::fromUtf8(split < 0 ? rest : rest.left(split));
    const QString source = QString::fromUtf8(split < 0 ? QByteArray() : rest.mid(split + 1));
    for (const QChar separator : {QChar(u'\\'), QChar(u'/')}) {
        const int p = lastSeparatorPosition(pattern, separator);
        TOBRIK_FUZZ_CHECK(p >= 0 && p <= pattern.size());
        const QString target = ExpandTargetName(pattern, p, source, n, separator);
        // '?' and '*' are the only characters that change; the folder holds none of them here
        const QString folder = pattern.left(p);
        if (!folder.contains(u'?') && !folder.contains(u'*'))
            TOBRIK_FUZZ_CHECK(target.startsWith(folder));
    }
    return 0;
}

// The resize-only command's pattern: the folder part of the target pattern and the own-name mask.
#include "imaging/ResizeOnly.h"

#include <gtest/gtest.h>

namespace tobrik {
namespace {

struct PatternCase {
    const char16_t* before;
    const char16_t* folderAfter; // the new pattern is this followed by the mask
};

class ResizeOnlyPattern : public ::testing::TestWithParam<PatternCase> {};

// The same table with the backslash as written and with '/'.
TEST_P(ResizeOnlyPattern, KeepsTheFolderPartAndReplacesTheRest) {
    for (const QChar sep : {QChar(u'\\'), QChar(u'/')}) {
        QString before = QString::fromUtf16(GetParam().before);
        QString folder = QString::fromUtf16(GetParam().folderAfter);
        before.replace(u'\\', sep);
        folder.replace(u'\\', sep);
        EXPECT_EQ(resizeOnlyPattern(before, sep), folder + kOwnNameMask)
            << before.toStdString() << " with " << QString(sep).toStdString();
        // a second run gives the same pattern again
        EXPECT_EQ(resizeOnlyPattern(folder + kOwnNameMask, sep), folder + kOwnNameMask);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResizeOnlyPattern,
    ::testing::Values(PatternCase{u"C:\\out\\img_*.?", u"C:\\out\\"},
                      PatternCase{u"C:\\out\\", u"C:\\out\\"},
                      PatternCase{u"C:\\out\\photos", u"C:\\out\\"}, PatternCase{u"D:\\x", u"D:\\"},
                      PatternCase{u"", u""}, PatternCase{u"photos", u""},
                      PatternCase{u"C:\\a?b\\*\\m", u"C:\\a?b\\*\\"},
                      PatternCase{u"\\\\server\\share\\x", u"\\\\server\\share\\"},
                      PatternCase{u"C:\\Фото\\снимки\\кот_*.?", u"C:\\Фото\\снимки\\"}));

TEST(ResizeOnly, OnlyTheGivenSeparatorCounts) {
    EXPECT_EQ(resizeOnlyPattern(QStringLiteral("C:\\out/x"), u'\\'),
              QStringLiteral("C:\\") + kOwnNameMask);
    EXPECT_EQ(resizeOnlyPattern(QStringLiteral("C:\\out/x"), u'/'),
              QStringLiteral("C:\\out/") + kOwnNameMask);
}

} // namespace
} // namespace tobrik

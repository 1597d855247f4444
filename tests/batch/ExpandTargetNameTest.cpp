// The target-pattern language as one table of cases. Every row is written with '\' as the
// separator and runs twice: as written with '\', and with every '\' turned into '/' and '/' as
// the separator.
#include "batch/ExpandTargetName.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace tobrik {
namespace {

// One row of the table: the pattern and source path as written with '\', the item number n that
// '*' turns into, the expected target, and the label shown when the row fails.
struct Case {
    QString pattern;
    QString source;
    int n;
    QString expected;
    const char* why;
};

// Lets gtest print a failing row as its label, pattern, source and number instead of raw bytes;
// the QStrings go out through toStdString, so Cyrillic and emoji print as UTF-8.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.why << ": \"" << c.pattern.toStdString() << "\" + \"" << c.source.toStdString()
              << "\" #" << c.n;
}

// The first `count` characters of a cycle of letters: every place of a long name is told apart.
QString letters(int count, const QString& alphabet = "abcdefghijklmnopqrstuvwxyz") {
    QString out;
    // Indexing takes one UTF-16 unit, so an alphabet may hold only characters of the Basic
    // Multilingual Plane, as kCyrillic does; emoji rows use repeated instead, which keeps each
    // surrogate pair whole.
    for (int i = 0; i < count; ++i)
        out += alphabet[i % alphabet.size()];
    return out;
}

// count copies of one character, which may lie outside the Basic Multilingual Plane.
QString repeated(const QString& character, int count) {
    QString out;
    for (int i = 0; i < count; ++i)
        out += character;
    return out;
}

// The alphabet has 33 letters, so letters(46, kCyrillic) wraps around and starts again from its
// first letter.
const QString kCyrillic = "абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
// The resize-only command's own-name mask: 51 '?', '.', '?'.
const QString kOwnNameMask = QString(51, u'?') + ".?";

std::vector<Case> cases() {
    // The name part of this pattern is 53 characters. A 51-character name such as letters(47) +
    // ".jpg" is copied whole, dot and all, by the 51 '?', and ".?" then adds ".jpg" again. A name
    // of 55 characters or more keeps its first 51 and one extension.
    const QString own = QString("C:\\out\\") + kOwnNameMask;
    // The source folder that every own-name row puts in front of its generated file name.
    const QString pics = "D:\\pictures\\";
    // Each row runs under both separators, so every path here must mean the same thing once every
    // '\' becomes '/'.
    return {
        // One example of each rule.
        {"C:\\out\\img_*.?", "D:\\photos\\a.jpg", 0, "C:\\out\\img_0.jpg", "extension and number"},
        {"C:\\out\\img_*.?", "D:\\photos\\beach.png", 1, "C:\\out\\img_1.png", "item number 1"},
        {"C:\\out\\??x??.?", "D:\\photos\\beach.png", 0, "C:\\out\\bexch.png", "'?' by place"},
        {"C:\\out\\??????????.?", "D:\\photos\\cat.jpg", 4, "C:\\out\\cat.jpg",
         "'?' past the end of the source ends the target"},
        {"C:\\out\\??x??", "D:\\photos\\ab", 0, "C:\\out\\abx", "last character never examined"},
        {"C:\\out\\copy_*.?", "D:\\data\\README", 0, "C:\\out\\copy_0.?", "no '.' in the source"},
        {"C:\\out\\copy_*.?", "D:\\my.data\\README", 0, "C:\\out\\copy_0.data\\README",
         "'.' only in a folder name"},
        {"C:\\out\\copy_*.?", "D:\\data\\notes.", 0, "C:\\out\\copy_0.", "source ending in '.'"},
        {"C:\\out\\?", "D:\\photos\\a.jpg", 0, "C:\\out\\jpg", "mask of one '?'"},
        {"C:\\out\\name??", "D:\\photos\\a.jpg", 0, "C:\\out\\namegjpg",
         "extension appended after a '?' that is then examined"},
        {"C:\\out\\img**", "D:\\x\\a.txt", 9, "C:\\out\\img99", "two '*'"},
        {"C:\\out\\img**", "D:\\x\\a.txt", 10, "C:\\out\\img1010", "two '*', two digits"},
        {"C:\\out\\img**", "D:\\x\\a.txt", 11, "C:\\out\\img1111", "two '*', item 11"},
        {"E:\\backup\\???\\copy_*.?", "D:\\abc\\f.txt", 3, "E:\\backup\\abc\\copy_3.txt",
         "'?' in a folder takes the source's folder"},
        {"E:\\backup\\???\\copy_*.?", "D:\\f.txt", 3, "E:\\backup\\",
         "'?' before the start of the source ends the target"},
        {"new_*.?", "D:\\photos\\a.jpg", 2, "new_2.jpg", "relative pattern"},
        {"??.?", "D:\\photos\\beach.png", 2, "be.png", "relative pattern of '?'"},

        // Lining up at either end.
        {"??.?", "beach.png", 0, "be.png", "no separator in pattern or source"},
        {"C:\\out\\???.?", "ab.c", 0, "C:\\out\\ab..c", "source without a separator"},
        {"E:\\???\\x", "ab\\c", 0, "E:\\", "'?' before the start of a relative source"},
        {"E:\\??\\x", "ab\\c", 0, "E:\\ab\\x", "folder '?' reaching the source's first character"},
        {"C:\\out\\?.?", "D:\\photos\\", 0, "C:\\out\\", "source ending in a separator"},
        {"C:\\out\\?", "D:\\data\\README", 0, "C:\\out\\?", "lone final '?' without a '.'"},
        {"?", "README", 0, "?", "pattern of one '?' and no '.'"},
        {"C:\\out\\a.b.?", "D:\\x.y\\f.tar.gz", 0, "C:\\out\\a.b.gz", "only after the last '.'"},
        {"C:\\\\img_*.?", "D:\\photos\\a.jpg", 0, "C:\\\\img_0.jpg", "root folder, doubled"},
        {"C:\\\\??.?", "D:\\photos\\beach.png", 5, "C:\\\\be.png", "'?' after a doubled separator"},

        // '*' and '?' brought in from the source.
        {"C:\\out\\???", "D:\\x\\a*b", 7, "C:\\out\\a7?", "'*' copied by '?' is numbered"},
        {"C:\\out\\x.?", "D:\\a.b*c", 12, "C:\\out\\x.b12c", "'*' copied by the extension"},
        {"C:\\out\\?.?", "D:\\ab.c?d", 0, "C:\\out\\a.ccd", "'?' copied by the extension"},
        {"C:\\*\\*.?", "D:\\a.b", 3, "C:\\3\\3.b", "'*' in the folder"},
        {"C:\\out\\img_*", "D:\\a.b", 123456789, "C:\\out\\img_123456789", "large number"},

        // The own-name mask of the resize-only command.
        {own, pics + letters(46) + ".jpg", 0, "C:\\out\\" + letters(46) + ".jpg", "50 characters"},
        {own, pics + letters(47) + ".jpg", 0, "C:\\out\\" + letters(47) + ".jpg.jpg",
         "51 characters: the extension twice"},
        {own, pics + letters(51) + ".jpg", 0, "C:\\out\\" + letters(51) + ".jpg",
         "55 characters, 51 before the dot"},
        {own, pics + letters(56) + ".jpg", 0, "C:\\out\\" + letters(51) + ".jpg",
         "60 characters: cut to 51 and the extension"},
        {own, pics + letters(60), 0, "C:\\out\\" + letters(51) + ".?", "60 characters, no '.'"},
        {own, pics + letters(0), 0, "C:\\out\\", "empty file name"},

        // Characters, not bytes or UTF-16 units.
        {"C:\\выход\\??x??.?", "D:\\фото\\берег.png", 0, "C:\\выход\\беxег.png", "Cyrillic"},
        {"C:\\out\\копия_*.?", "D:\\фото\\снимок.жпг", 1, "C:\\out\\копия_1.жпг",
         "Cyrillic extension"},
        {"C:\\out\\??????????.?", "D:\\фото\\кот.jpg", 0, "C:\\out\\кот.jpg",
         "Cyrillic name shorter than the mask"},
        {"C:\\out\\???.?", "D:\\😀😁\\a😀b.txt", 0, "C:\\out\\a😀b.txt", "emoji in the name"},
        {"E:\\??\\x", "D:\\😀😁\\a.txt", 0, "E:\\😀😁\\x", "emoji in the folder"},
        {own, "D:\\фото\\" + letters(46, kCyrillic) + ".jpg", 0,
         "C:\\out\\" + letters(46, kCyrillic) + ".jpg", "Cyrillic, 50 characters"},
        {own, "D:\\фото\\" + letters(47, kCyrillic) + ".jpg", 0,
         "C:\\out\\" + letters(47, kCyrillic) + ".jpg.jpg", "Cyrillic, 51 characters"},
        {own, "D:\\фото\\" + letters(56, kCyrillic) + ".jpg", 0,
         "C:\\out\\" + letters(51, kCyrillic) + ".jpg", "Cyrillic, 60 characters"},
        {own, pics + repeated("😀", 46) + ".jpg", 0, "C:\\out\\" + repeated("😀", 46) + ".jpg",
         "emoji, 50 characters"},
        {own, pics + repeated("😀", 47) + ".jpg", 0, "C:\\out\\" + repeated("😀", 47) + ".jpg.jpg",
         "emoji, 51 characters"},
    };
}

QString withSlashes(QString text) {
    return text.replace(u'\\', u'/');
}

class ExpandTargetNameTable : public ::testing::TestWithParam<std::tuple<Case, char>> {};

TEST_P(ExpandTargetNameTable, GivesTheTargetPath) {
    // The structured binding copies the row out of GetParam's const reference, so the slash case
    // can rewrite its fields.
    auto [c, separatorChar] = GetParam();
    const QChar separator = QLatin1Char(separatorChar);
    // Rows are written with '\' only; the slash run rewrites the pattern, source and expected
    // target alike so that all three agree.
    if (separator == u'/') {
        c.pattern = withSlashes(c.pattern);
        c.source = withSlashes(c.source);
        c.expected = withSlashes(c.expected);
    }
    // The position counts the characters up to and including the pattern's last separator, or is 0
    // when it has none, as the LastSeparatorPosition test below pins down.
    const int p = lastSeparatorPosition(c.pattern, separator);
    EXPECT_EQ(ExpandTargetName(c.pattern, p, c.source, c.n, separator), c.expected);
}

// Both suites draw the same rows and differ only in the separator, which doubles every case.
INSTANTIATE_TEST_SUITE_P(Backslash, ExpandTargetNameTable,
                         ::testing::Combine(::testing::ValuesIn(cases()), ::testing::Values('\\')));
INSTANTIATE_TEST_SUITE_P(Slash, ExpandTargetNameTable,
                         ::testing::Combine(::testing::ValuesIn(cases()), ::testing::Values('/')));

// With '/' the pattern "out\?.?" holds no separator, so p is 0 and both backslashes are plain
// characters. With '\' p is 4, and the source's last part, "b.txt", gives "b" for the '?' and
// "txt" for the extension.
TEST(ExpandTargetName, OnlyTheGivenSeparatorLinesUp) {
    // With '/' as the separator a backslash is an ordinary character, and the other way round.
    const QString pattern = "out\\?.?";
    EXPECT_EQ(
        ExpandTargetName(pattern, lastSeparatorPosition(pattern, u'/'), "/x/a\\b.txt", 0, u'/'),
        "out\\t.txt");
    EXPECT_EQ(
        ExpandTargetName(pattern, lastSeparatorPosition(pattern, u'\\'), "/x/a\\b.txt", 0, u'\\'),
        "out\\b.txt");
}

// The position 7 is given directly: "C:\out\" is seven characters, so the surrogate lies in the
// name part. Item 4 replaces '*' and the source's extension "b" replaces the final '?'.
TEST(ExpandTargetName, KeepsCharactersItDoesNotReplace) {
    // An unpaired surrogate (from a name the system could not decode) passes through untouched.
    const QString odd = QString("C:\\out\\x") + QChar(0xD800) + "_*.?";
    EXPECT_EQ(ExpandTargetName(odd, 7, "D:\\a.b", 4, u'\\'),
              QString("C:\\out\\x") + QChar(0xD800) + "_4.b");
}

// The pattern is 1003 characters long, well past common path-length limits; the expansion must
// neither cut it nor fail.
TEST(ExpandTargetName, LongPatternIsKeptWhole) {
    const QString pattern = "C:\\" + QString(996, u'д') + "_*.?";
    // p is 3, just past "C:\"; the source's extension "txt" replaces the final '?' and item 0
    // replaces '*'.
    EXPECT_EQ(ExpandTargetName(pattern, 3, "D:\\a.txt", 0, u'\\'),
              "C:\\" + QString(996, u'д') + "_0.txt");
}

// The result counts whole characters through the last separator, so a surrogate pair counts as one
// and Cyrillic letters count as one each.
TEST(LastSeparatorPosition, CountsCharacters) {
    EXPECT_EQ(lastSeparatorPosition("C:\\out\\img", u'\\'), 7);
    // The pattern has no '/', so the result is 0, the same as for an empty string.
    EXPECT_EQ(lastSeparatorPosition("C:\\out\\img", u'/'), 0);
    EXPECT_EQ(lastSeparatorPosition("", u'\\'), 0);
    // A lone separator gives 1: the position lies one past it, not on it.
    EXPECT_EQ(lastSeparatorPosition("/", u'/'), 1);
    // "C:\выход\" is nine characters, one per Cyrillic letter.
    EXPECT_EQ(lastSeparatorPosition("C:\\выход\\x", u'\\'), 9);
    // The emoji counts as one character, although it takes two UTF-16 units, so the result is 2
    // and not 3.
    EXPECT_EQ(lastSeparatorPosition("😀/x", u'/'), 2);
}

} // namespace
} // namespace tobrik

// File names as bytes: every byte string comes back unchanged through the program's texts, and
// the file helpers reach exactly the file a text came from.
#include "platform/PathBytes.h"
#include "FileFailures.h"
#include "os/FileOps.h"
#include "platform/Error.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <cerrno>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace tobrik {
namespace {

using test::getNamed;
using test::putNamed;

QString utf16(std::u16string_view s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size()));
}

struct Decoding {
    QByteArray bytes;
    QString text; // what pathFromBytes makes of them
};

TEST(PathBytes, EveryByteStringRoundTripsAndInvalidBytesBecomeEscapes) {
    const Decoding rows[] = {
        {"", ""},
        {"/plain/name.txt", "/plain/name.txt"},
        {"Фото ёжика.jpg", "Фото ёжика.jpg"},
        {"\xF0\x9F\x98\x80.txt", "😀.txt"},                    // 4 bytes, a pair in UTF-16
        {"\xF4\x8F\xBF\xBF", utf16(u"\xDBFF\xDFFF")},         // U+10FFFF, the last one
        {"\xED\x9F\xBF\xEE\x80\x80", utf16(u"\xD7FF\xE000")}, // around the surrogates
        {"\xEF\xBF\xBD", utf16(u"\xFFFD")},                   // a real replacement char
        {"bad\xFF\xFEutf8.txt", utf16(u"bad\xDCFF\xDCFE"
                                      u"utf8.txt")}, // lone bytes
        {"\x80", utf16(u"\xDC80")},
        {"\xC3", utf16(u"\xDCC3")},                       // truncated: 2 bytes
        {"\xE2\x82", utf16(u"\xDCE2\xDC82")},             // truncated: 3 bytes
        {"\xF0\x9F\x98.", utf16(u"\xDCF0\xDC9F\xDC98.")}, // truncated: 4 bytes
        {"\xE2\x82"
         "A",
         utf16(u"\xDCE2\xDC82"
               u"A")},                                            // cut by another character
        {"\xC0\xAF", utf16(u"\xDCC0\xDCAF")},                     // overlong '/'
        {"\xE0\x80\xAF", utf16(u"\xDCE0\xDC80\xDCAF")},           // overlong, 3 bytes
        {"\xF0\x80\x80\xAF", utf16(u"\xDCF0\xDC80\xDC80\xDCAF")}, // overlong, 4 bytes
        {"\xED\xA0\x80", utf16(u"\xDCED\xDCA0\xDC80")},           // encoded surrogate U+D800
        {"\xED\xBF\xBF", utf16(u"\xDCED\xDCBF\xDCBF")},           // encoded surrogate U+DFFF
        {"\xED\xA0\xBD\xED\xB8\x80", utf16(u"\xDCED\xDCA0\xDCBD\xDCED\xDCB8\xDC80")}, // CESU pair
        {"\xF4\x90\x80\x80", utf16(u"\xDCF4\xDC90\xDC80\xDC80")},           // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", utf16(u"\xDCF8\xDC88\xDC80\xDC80\xDC80")}, // 5-byte form
        {"Ж\xFFЖ\xC3\xA9", utf16(u"Ж\xDCFFЖé")},
    };
    for (const Decoding& row : rows) {
        const QString text = pathFromBytes(row.bytes);
        EXPECT_EQ(text, row.text) << row.bytes.toHex().toStdString();
        EXPECT_EQ(pathToBytes(text), std::optional<QByteArray>(row.bytes))
            << row.bytes.toHex().toStdString();
    }
    // Every single byte and every pair of bytes (NUL aside: no file name holds one).
    for (int a = 1; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            QByteArray bytes(1, char(a));
            if (b > 0)
                bytes += char(b);
            ASSERT_EQ(pathToBytes(pathFromBytes(bytes)), std::optional<QByteArray>(bytes))
                << bytes.toHex().toStdString();
        }
}

TEST(PathBytes, TextNoFileNameCanHoldIsRefused) {
    const QString refused[] = {
        utf16(u"a\xD800"), // high surrogate at the end
        utf16(u"a\xDBFF"
              u"b"),                   // high surrogate without its pair
        utf16(u"\xDC00"),              // low surrogate that stands for no byte
        utf16(u"\xDC7F"),              // would be an ASCII byte, which always decodes as itself
        utf16(u"\xDFFF\xD800"),        // a pair the wrong way round
        QString("a") + QChar(0) + "b", // would end the name at "a"
    };
    for (const QString& text : refused)
        EXPECT_EQ(pathToBytes(text), std::nullopt) << text.toStdU16String().size();
}

#ifdef _WIN32
// Names are UTF-16 there: the URLs are Windows' own, for a drive and for a share, and come back
// as the paths they were made of.
TEST(PathBytes, FileUrlsAreWindowsOwn) {
    const struct {
        QString path, url, back;
    } cases[] = {
        {"C:\\Фото\\100% #1.jpg", "file:///C:/%D0%A4%D0%BE%D1%82%D0%BE/100%25%20%231.jpg",
         "C:/Фото/100% #1.jpg"},
        {"C:/a b/c.jpg", "file:///C:/a%20b/c.jpg", "C:/a b/c.jpg"},
        {"\\\\server\\share\\x.jpg", "file://server/share/x.jpg", "//server/share/x.jpg"},
    };
    for (const auto& c : cases) {
        const QUrl url = fileUrl(c.path);
        EXPECT_EQ(url.toEncoded(), c.url.toUtf8()) << c.path.toStdString();
        EXPECT_EQ(localPath(url), c.back) << c.path.toStdString();
        EXPECT_EQ(localPath(QUrl::fromEncoded(url.toEncoded())), c.back);
    }
    EXPECT_FALSE(fileUrl(utf16(u"C:/\xD800")).isValid());
}
#else
TEST(PathBytes, FileUrlsCarryTheExactBytes) {
    const QByteArray names[] = {"/tmp/bad\xFF\xFEutf8.txt", "/tmp/Фото 100% #1?.jpg",
                                "/tmp/\xED\xA0\x80 a+b;c", "relative/x\x80.txt"};
    for (const QByteArray& name : names) {
        const QUrl url = fileUrl(pathFromBytes(name));
        EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
        EXPECT_EQ(pathToBytes(localPath(url)), std::optional<QByteArray>(name))
            << url.toString().toStdString();
        // A URL travels as text between programs (a drag's text/uri-list).
        EXPECT_EQ(localPath(QUrl::fromEncoded(url.toEncoded())), localPath(url));
    }
    // As a file manager writes them, and as Qt makes them for ordinary names.
    EXPECT_EQ(localPath(QUrl("file:///tmp/bad%FF%FEutf8.txt")),
              pathFromBytes("/tmp/bad\xFF\xFEutf8.txt"));
    EXPECT_EQ(localPath(QUrl::fromLocalFile("/tmp/Фото 1.jpg")), "/tmp/Фото 1.jpg");
    EXPECT_FALSE(fileUrl(utf16(u"/tmp/\xD800")).isValid());
}
#endif

#ifndef _WIN32
// Names are UTF-16 on Windows: no file there has a name of bytes that are not UTF-8.
// Two files whose names differ only where one has bytes that are not UTF-8 and the other has
// replacement characters: what a lossy decoding takes the first for.
class FileNames : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        folder = QFile::encodeName(tmp.path()) + '/';
        putNamed(badBytes(), "the listed file");
        putNamed(lookalikeBytes(), "another file");
    }
    void TearDown() override { test::removeTree(folder); }
    QByteArray badBytes() const { return folder + "bad\xFF\xFEutf8.txt"; }
    QByteArray lookalikeBytes() const { return folder + "bad\xEF\xBF\xBD\xEF\xBF\xBDutf8.txt"; }
    QString bad() const { return pathFromBytes(badBytes()); }

    QTemporaryDir tmp;
    QByteArray folder;
};

TEST_F(FileNames, HelpersReachTheNamedFileAndNoOther) {
    for (bool withLookalike : {true, false}) {
        if (!withLookalike) {
            ASSERT_EQ(::unlink(lookalikeBytes().constData()), 0);
        }
        ASSERT_TRUE(fileExists(bad()));
        EXPECT_FALSE(folderExists(bad()));
        const SourceFile source(bad());
        QByteArray read(source.size(), '\0');
        EXPECT_EQ(source.readAt(0, read.data(), size_t(read.size())), read.size());
        EXPECT_EQ(read, "the listed file");

        const QString copy = pathFromBytes(folder + "copy\xFF.txt");
        EXPECT_EQ(copyReason(bad(), copy), std::nullopt);
        EXPECT_EQ(getNamed(folder + "copy\xFF.txt"), "the listed file");
        writeFileReplacing(pathFromBytes(folder + "written\xC0.txt"), "data");
        EXPECT_EQ(getNamed(folder + "written\xC0.txt"), "data");
    }
    EXPECT_EQ(getNamed(badBytes()), "the listed file");
    EXPECT_TRUE(folderExists(pathFromBytes(folder)));
}

TEST_F(FileNames, TextNoFileNameCanHoldIsRefusedWithItsName) {
    const QString eilseq = systemErrorText(EILSEQ);
    ASSERT_EQ(eilseq, "Invalid or incomplete multibyte or wide character");
    // A NUL would cut the name short at "bad", a lone surrogate has no bytes at all.
    putNamed(folder + "bad", "a file named by a prefix");
    for (const QString& text :
         {pathFromBytes(folder + "bad") + QChar(0) + "x", pathFromBytes(folder) + QChar(0xD800)}) {
        EXPECT_FALSE(fileExists(text));
        try {
            SourceFile file(text);
            ADD_FAILURE() << "opened";
        } catch (const FileError& thrown) {
            const Error e = fileError(thrown.failure());
            EXPECT_EQ(e.message(), "Cannot open file \"" + text + "\". " + eilseq);
        }
        EXPECT_EQ(copyReason(pathFromBytes(badBytes()), text), eilseq);
        EXPECT_EQ(copyReason(text, pathFromBytes(folder + "out")), eilseq);
        try {
            writeFileReplacing(text, "x");
            ADD_FAILURE() << "written";
        } catch (const FileError& thrown) {
            const Error e = fileError(thrown.failure());
            EXPECT_EQ(e.message(), "Cannot create file \"" + text + "\". " + eilseq);
        }
    }
    EXPECT_EQ(getNamed(folder + "bad"), "a file named by a prefix");
    EXPECT_EQ(
        test::namesIn(folder),
        (QList<QByteArray>{"bad", "bad\xEF\xBF\xBD\xEF\xBF\xBDutf8.txt", "bad\xFF\xFEutf8.txt"}));
}

#endif

} // namespace
} // namespace tobrik

// Files dropped onto the list from a file manager, and files given on the command line: added as
// the open dialog adds them.
#include "app/CommandLine.h"
#include "platform/PathBytes.h"
#include "WindowFixture.h"

#include "TestFiles.h"

#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace tobrik::test {
namespace {

using test::getNamed;
using test::namesIn;
using test::putNamed;
using test::removeTree;

class DropTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"b.jpg", "a.txt", "C.bmp"})
            put(path(name), "x");
        ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }

    // Drags the URLs in over the list and drops them, the way a file manager does. Returns
    // whether the list took the drag, and leaves the action it took in takenAction.
    bool drop(const QList<QUrl>& urls, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
        QMimeData data;
        data.setUrls(urls);
        QWidget* target = c().ListBox->viewport();
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        takenAction = dropped.dropAction();
        return dropped.isAccepted();
    }

    QTemporaryDir dir;
    Qt::DropAction takenAction = Qt::IgnoreAction;
};

TEST_F(DropTest, LocalFilesAreAppendedInTheDropsOrderPassingOverEmptyFoldersAndRemoteOnes) {
    fill({"/first"});
    EXPECT_TRUE(drop({url("b.jpg"), url("folder"), QUrl("https://example.org/x.jpg"), url("a.txt"),
                      url("b.jpg")}));
    EXPECT_EQ(c().Files->texts(),
              QStringList({"/first", path("b.jpg"), path("a.txt"), path("b.jpg")}));
    EXPECT_TRUE(desktop.shown.empty()) << "nothing is said about what was passed over";
    EXPECT_FALSE(c().Files->anySelected());
}

// A folder with files, a subfolder with a file of its own, a hidden file and a pipe.
class FolderDropTest : public DropTest {
  protected:
    void SetUp() override {
        DropTest::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkpath("album/sub"));
        for (const char* name :
             {"img10.jpg", "notes.txt", "img2.jpg", "Img3.bmp", ".hidden.jpg", "sub/inner.jpg"})
            put(path("album/") + name, "x");
        ASSERT_EQ(::mkfifo(QFile::encodeName(path("album/pipe")).constData(), 0600), 0);
    }
    // What the album adds: its own files, in the sorted list's order.
    QStringList albumFiles() const {
        return {path("album/img2.jpg"), path("album/Img3.bmp"), path("album/img10.jpg"),
                path("album/notes.txt")};
    }
};

TEST_F(FolderDropTest, ADroppedFolderAddsTheFilesDirectlyInsideIt) {
    fill({"/first"});
    EXPECT_TRUE(drop({url("b.jpg"), url("album"), url("a.txt")}));
    EXPECT_EQ(c().Files->texts(),
              (QStringList{"/first", path("b.jpg")} + albumFiles() + QStringList{path("a.txt")}));
    EXPECT_TRUE(desktop.shown.empty());
}

TEST_F(FolderDropTest, AFolderOnTheCommandLineAddsTheFilesDirectlyInsideIt) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    w().addLocalFiles(fileUrls({"a.txt", "album/", path("album/sub")}));
    QDir::setCurrent(before);
    EXPECT_EQ(c().Files->texts(), (QStringList{path("a.txt")} + albumFiles() +
                                   QStringList{path("album/sub/inner.jpg")}));
}

TEST_F(FolderDropTest, ASortedListTakesAFoldersFilesAtTheirPlaces) {
    fill({path("album/img5.jpg"), "/z"});
    c().N21->trigger();
    ASSERT_TRUE(c().Files->sorted());
    EXPECT_TRUE(drop({url("album")}));
    EXPECT_EQ(c().Files->texts(),
              (QStringList{path("album/img2.jpg"), path("album/Img3.bmp"), path("album/img5.jpg"),
                           path("album/img10.jpg"), path("album/notes.txt"), "/z"}));
}

TEST_F(DropTest, SortedListTakesDroppedFilesAtTheirPlaces) {
    fill({"/z", path("B")});
    c().N21->trigger();
    ASSERT_TRUE(c().Files->sorted());
    EXPECT_TRUE(drop({url("C.bmp"), url("a.txt"), url("b.jpg")}));
    EXPECT_EQ(c().Files->texts(),
              QStringList({path("a.txt"), path("B"), path("b.jpg"), path("C.bmp"), "/z"}));
}

TEST_F(DropTest, RemotePlacesAreRefusedAndAnEmptyFolderChangesNothing) {
    fill({"/first"});
    EXPECT_FALSE(drop({QUrl("https://example.org/x.jpg"), QUrl("sftp://host/y.bmp")}));
    EXPECT_TRUE(drop({url("folder")})) << "a local folder is taken; an empty one adds nothing";
    EXPECT_EQ(c().Files->texts(), QStringList({"/first"}));
    EXPECT_TRUE(desktop.shown.empty());
}

TEST_F(DropTest, ADropIsACopySoTheFileManagerNeverDeletesTheSources) {
    EXPECT_TRUE(drop({url("a.txt")}, Qt::MoveAction | Qt::CopyAction));
    EXPECT_EQ(takenAction, Qt::CopyAction);
    EXPECT_FALSE(drop({url("b.jpg")}, Qt::MoveAction)) << "a move alone is refused";
    EXPECT_EQ(c().Files->texts(), QStringList({path("a.txt")}));
    EXPECT_TRUE(QFile::exists(path("a.txt")));
}

TEST_F(DropTest, CommandLineFilesStartTheListInTheirOrder) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    w().addLocalFiles(fileUrls({"C.bmp", "folder", "./a.txt", "missing.jpg", "C.bmp"}));
    QDir::setCurrent(before);
    EXPECT_EQ(c().Files->texts(),
              QStringList({path("C.bmp"), path("a.txt"), path("missing.jpg"), path("C.bmp")}));
}

TEST_F(DropTest, NoFilesLeaveTheListEmpty) {
    w().addLocalFiles(fileUrls({}));
    EXPECT_EQ(c().Files->count(), 0);
}

// A name that is not UTF-8, beside a file named with replacement characters in place of its
// bad bytes, as a lossy decoding would read it; the real copy, not the recording one.
class NotUtf8Name : public DropTest {
  protected:
    void SetUp() override {
        useRecordingTransfer = false;
        DropTest::SetUp();
        folder = QFile::encodeName(dir.path()) + '/';
        putNamed(folder + kBad, "the listed file");
        putNamed(folder + "bad\xEF\xBF\xBD\xEF\xBF\xBDutf8.txt", "another file");
        ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    }
    void TearDown() override {
        removeTree(folder);
        DropTest::TearDown();
    }
    static constexpr const char* kBad = "bad\xFF\xFEutf8.txt";
    QByteArray folder;
};

TEST_F(NotUtf8Name, ADropAndACommandLineArgumentReachTheListAndTheRunUnchanged) {
    // As a file manager drops it: its URL carries the bytes percent-encoded.
    EXPECT_TRUE(drop({QUrl::fromEncoded("file://" + (folder + kBad).toPercentEncoding("/"))}));
    // As the shell hands it over: relative, in a folder whose own name is not UTF-8 either.
    ASSERT_EQ(::mkdir((folder + "d\xFF").constData(), 0755), 0);
    putNamed(folder + "d\xFF/" + kBad, "the listed file, in d");
    const QString before = QDir::currentPath();
    ASSERT_EQ(::chdir((folder + "d\xFF").constData()), 0);
    const char* argv[] = {"tobrik", kBad};
    const CommandLine line = parseCommandLine(argumentsOf(2, argv));
    w().addLocalFiles(fileUrls(line.files));
    QDir::setCurrent(before);
    EXPECT_EQ(c().Files->texts(),
              QStringList({pathFromBytes(folder + kBad), pathFromBytes(folder + "d\xFF/" + kBad)}));

    // Every name character taken over, then the item number.
    c().Dir->setText(pathFromBytes(folder + "out/?????????????*"));
    c().Button3->click();
    EXPECT_EQ(desktop.texts("information"), QStringList{"Операция успешно завершена!"});
    EXPECT_EQ(getNamed(folder + "out/" + kBad + "0"), "the listed file");
    EXPECT_EQ(getNamed(folder + "out/" + kBad + "1"), "the listed file, in d");
    EXPECT_EQ(namesIn(folder + "out"),
              (QList<QByteArray>{kBad + QByteArray("0"), kBad + QByteArray("1")}));
}

// A folder whose own name and whose files' names are not UTF-8: each entry reads its very file.
TEST_F(NotUtf8Name, ADroppedFolderListsItsFilesByTheirBytes) {
    ASSERT_EQ(::mkdir((folder + "d\xFF").constData(), 0755), 0);
    putNamed(folder + "d\xFF/" + kBad, "the listed file, in d");
    EXPECT_TRUE(drop({QUrl::fromEncoded("file://" + (folder + "d\xFF").toPercentEncoding("/"))}));
    EXPECT_EQ(c().Files->texts(), QStringList{pathFromBytes(folder + "d\xFF/" + kBad)});
    // The name's first nine characters and its extension: the very name again.
    c().Dir->setText(pathFromBytes(folder + "out/?????????.?"));
    c().Button3->click();
    EXPECT_EQ(desktop.texts("information"), QStringList{"Операция успешно завершена!"});
    EXPECT_EQ(namesIn(folder + "out"), QList<QByteArray>{kBad});
    EXPECT_EQ(getNamed(folder + "out/" + kBad), "the listed file, in d");
}

} // namespace
} // namespace tobrik::test

// The file list's operations: order, sorted mode, selection and the current item.
#include "platform/FileList.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace tobrik {
namespace {

void selectAll(FileList& list) {
    list.selectionModel()->select(QItemSelection(list.index(0), list.index(list.count() - 1)),
                                  QItemSelectionModel::Select);
}

TEST(FileList, AppendKeepsOrderAndDuplicates) {
    FileList list;
    list.append({"/b", "/a"});
    list.append("/b");
    EXPECT_EQ(list.texts(), (QStringList{"/b", "/a", "/b"}));
    EXPECT_EQ(list.current(), 0);
    EXPECT_FALSE(list.anySelected());
}

TEST(FileList, OutOfRangePositionsFailWithTheListError) {
    FileList list;
    list.append("/a");
    for (int p : {-1, 1, 7}) {
        try {
            list.textAt(p);
            ADD_FAILURE() << "no error for " << p;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), QStringLiteral("List index out of bounds (%1)").arg(p));
        }
        EXPECT_THROW(list.selectedAt(p), Error);
    }
}

TEST(FileList, SortedModeOrdersWithoutRegardToCaseAndPlacesNewItems) {
    FileList list;
    list.append({"/c", "/B", "/a", "/Д", "/б"});
    list.setSorted(true);
    EXPECT_EQ(list.texts(), (QStringList{"/a", "/B", "/c", "/б", "/Д"}));
    list.append({"/b2", ""});
    EXPECT_EQ(list.texts(), (QStringList{"", "/a", "/B", "/b2", "/c", "/б", "/Д"}));
    // Switching off keeps the order; new items go to the end again.
    list.setSorted(false);
    list.append("/0");
    EXPECT_EQ(list.texts().last(), "/0");
    EXPECT_EQ(list.texts().first(), "");
}

TEST(FileList, SwitchingSortedModeClearsSelectionAndKeepsTheCurrentPosition) {
    FileList list;
    list.append({"/c", "/b", "/a"});
    selectAll(list);
    list.setCurrent(1);
    list.setSorted(true);
    EXPECT_FALSE(list.anySelected());
    EXPECT_EQ(list.current(), 1);
    selectAll(list);
    list.setSorted(false);
    EXPECT_FALSE(list.anySelected());
    EXPECT_EQ(list.current(), 1);
}

TEST(FileList, ReplaceKeepsThePositionEvenWhenSortedAndUnselects) {
    FileList list;
    list.append({"/a", "/b", "/c"});
    list.setSorted(true);
    selectAll(list);
    list.setCurrent(2);
    list.replace(0, "/z");
    EXPECT_EQ(list.texts(), (QStringList{"/z", "/b", "/c"}));
    EXPECT_FALSE(list.selectedAt(0));
    EXPECT_TRUE(list.selectedAt(1));
    EXPECT_EQ(list.current(), 2);
}

TEST(FileList, DeleteSelectedRemovesScatteredEntriesAndKeepsTheCurrentEntry) {
    FileList list;
    QStringList all;
    for (int i = 0; i < 10; ++i)
        all << QString::number(i);
    list.append(all);
    for (int r : {0, 2, 4, 9})
        list.selectionModel()->select(list.index(r), QItemSelectionModel::Select);
    list.setCurrent(5);
    list.deleteSelected();
    EXPECT_EQ(list.texts(), (QStringList{"1", "3", "5", "6", "7", "8"}));
    EXPECT_EQ(list.textAt(list.current()), "5");
    // A deleted current entry hands over to the next one, or to the new last one.
    list.selectionModel()->select(list.index(5), QItemSelectionModel::Select);
    list.setCurrent(5);
    list.deleteSelected();
    EXPECT_EQ(list.textAt(list.current()), "7");
}

TEST(FileList, ClearEmptiesTheList) {
    FileList list;
    list.clear();
    EXPECT_EQ(list.count(), 0);
    list.append({"/a", "/b"});
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.current(), -1);
}

} // namespace
} // namespace tobrik

namespace tobrik {
namespace {

// Many scattered entries take the one-pass path; the result must be the same as for a few.
TEST(FileList, DeletingManyScatteredEntriesKeepsTheRestInOrder) {
    FileList list;
    QStringList all, odd;
    for (int i = 0; i < 200; ++i) {
        all << QString::number(i);
        if (i % 2)
            odd << QString::number(i);
    }
    list.append(all);
    for (int row = 0; row < 200; row += 2)
        list.selectionModel()->select(list.index(row), QItemSelectionModel::Select);
    list.setCurrent(100); // deleted: the next surviving entry takes over
    list.deleteSelected();
    EXPECT_EQ(list.texts(), odd);
    EXPECT_EQ(list.textAt(list.current()), "101");
    EXPECT_FALSE(list.anySelected());
}

} // namespace
} // namespace tobrik

namespace tobrik {
namespace {

// Many names added to a sorted list at once take the merging path; they must land exactly where
// one-by-one appends put them, and the selection and current entry stay on their entries.
TEST(FileList, ManyNamesIntoASortedListLandAtTheirPlaces) {
    FileList merged, oneByOne;
    const QStringList start = {"/b", "/d", "/F", "/h"};
    QStringList added;
    for (int i = 0; i < 100; ++i)
        added << QStringLiteral("/%1%2").arg(QChar(u'a' + i % 9)).arg(i % 3 ? "" : "x");
    for (FileList* l : {&merged, &oneByOne}) {
        l->append(start);
        l->setSorted(true);
        l->selectionModel()->select(l->index(1), QItemSelectionModel::Select); // "/d"
        l->setCurrent(2);                                                      // "/F"
    }
    merged.append(added);
    for (const QString& name : added)
        oneByOne.append(name);
    EXPECT_EQ(merged.texts(), oneByOne.texts());
    EXPECT_EQ(merged.count(), 104);
    ASSERT_EQ(merged.selectedPositions().size(), 1);
    EXPECT_EQ(merged.textAt(merged.selectedPositions().first()), "/d");
    EXPECT_EQ(merged.textAt(merged.current()), "/F");
}

} // namespace
} // namespace tobrik

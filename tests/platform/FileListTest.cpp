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
    FileList list(nullptr, QLocale(QLocale::English, QLocale::UnitedStates));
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

struct Collated {
    const char* what;
    QLocale locale;
    QStringList texts;
    QStringList sorted;
};

// However the names come into a sorted list (sorted at once, one by one, in one batch), they end
// up in one order.
TEST(FileList, SortedOrderIsTheLanguagesWithNumbersByValue) {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const Collated rows[] = {
        {"numbers by value",
         english,
         {"img10.jpg", "img2.jpg", "IMG1.jpg", "img1.jpg", "img100.jpg", "img9.jpg"},
         {"IMG1.jpg", "img1.jpg", "img2.jpg", "img9.jpg", "img10.jpg", "img100.jpg"}},
        {"Ё with Е",
         russian,
         {"Я.txt", "Ёж.txt", "Еда.txt", "Жук.txt", "ёлка.txt", "Ель.txt", "Дом.txt"},
         {"Дом.txt", "Еда.txt", "Ёж.txt", "ёлка.txt", "Ель.txt", "Жук.txt", "Я.txt"}},
        {"Cyrillic numbers and case",
         russian,
         {"Фото 12.jpg", "фото 3.jpg", "ФОТО 1.jpg"},
         {"ФОТО 1.jpg", "фото 3.jpg", "Фото 12.jpg"}},
        // Equal but for case or leading zeros: by the exact text, so the order is total.
        {"ties by the exact text",
         english,
         {"photo.jpg", "b", "PHOTO.jpg", "img2", "Photo.JPG", "img02", "A", "a", "B"},
         {"A", "a", "B", "b", "img02", "img2", "PHOTO.jpg", "Photo.JPG", "photo.jpg"}},
        {"empty text first", russian, {"b", "", "A"}, {"", "A", "b"}},
        // Qt's collator compares raw code units in the C locale; the list still ignores case
        // and reads numbers.
        {"C locale",
         QLocale::c(),
         {"b10", "_x", "B2", "a", "Ёж", "Ж", "Е"},
         {"_x", "a", "B2", "b10", "Е", "Ёж", "Ж"}},
    };
    for (const Collated& row : rows) {
        FileList atOnce(nullptr, row.locale), oneByOne(nullptr, row.locale),
            inBatch(nullptr, row.locale);
        atOnce.append(row.texts);
        atOnce.setSorted(true);
        oneByOne.setSorted(true);
        for (const QString& t : row.texts)
            oneByOne.append(t);
        inBatch.setSorted(true);
        QStringList many; // enough for the merge of a large batch
        for (int i = 0; i < 20; ++i)
            many += row.texts;
        inBatch.append(many);
        EXPECT_EQ(atOnce.texts(), row.sorted) << row.what;
        EXPECT_EQ(oneByOne.texts(), row.sorted) << row.what;
        QStringList manySorted;
        for (const QString& t : row.sorted)
            manySorted += QStringList(20, t);
        EXPECT_EQ(inBatch.texts(), manySorted) << row.what;
    }
}

TEST(FileList, SortedOrderFollowsTheLocaleByDefault) {
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    FileList list;
    QLocale::setDefault(before);
    list.append({"Я", "Ёж", "Жук", "Ель"});
    list.setSorted(true);
    EXPECT_EQ(list.texts(), (QStringList{"Ёж", "Ель", "Жук", "Я"}));
}

TEST(FileList, EqualTextsStayInTheOrderTheyCameIn) {
    FileList list;
    list.append({"/x", "/a", "/X", "/x"});
    list.setSorted(true);
    EXPECT_EQ(list.texts(), (QStringList{"/a", "/X", "/x", "/x"}));
    list.selectionModel()->select(list.index(3), QItemSelectionModel::Select);
    list.append("/x"); // goes after the equal ones
    EXPECT_EQ(list.count(), 5);
    EXPECT_TRUE(list.selectedAt(3));
    EXPECT_FALSE(list.selectedAt(4));
    EXPECT_EQ(list.texts(), (QStringList{"/a", "/X", "/x", "/x", "/x"}));
}

// Entries that leave a sorted list take their keys along only eventually; the places of later
// names never depend on that.
TEST(FileList, SortedPlacesHoldAfterDeleting) {
    FileList list;
    QStringList names;
    for (int i = 0; i < 3000; ++i)
        names << QStringLiteral("/n%1").arg(i);
    list.append(names);
    list.setSorted(true);
    QList<int> most;
    for (int row = 0; row < list.count(); ++row)
        if (row % 1000 != 7)
            most << row;
    list.deletePositions(most);
    ASSERT_EQ(list.texts(), (QStringList{"/n7", "/n1007", "/n2007"}));
    list.append({"/n1", "/n5", "/n2000", "/n10"});
    EXPECT_EQ(list.texts(),
              (QStringList{"/n1", "/n5", "/n7", "/n10", "/n1007", "/n2000", "/n2007"}));
}

} // namespace
} // namespace tobrik

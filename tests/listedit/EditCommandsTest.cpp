// Cut, copy, paste and delete on a real file list, with its selection and current item.
#include "listedit/EditCommands.h"

#include <gtest/gtest.h>

namespace tobrik {
namespace {

// Builds n texts as prefix plus index, so names(3) gives "/f/0", "/f/1", "/f/2"; the tests compare
// list.texts() against these to see which entries moved and in what order.
QStringList names(int n, const QString& prefix = QStringLiteral("/f/")) {
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << prefix + QString::number(i);
    return out;
}

// Adds each row to the selection with Select, one call per row, so rows selected earlier stay
// selected; the order given here does not become list order.
void select(FileList& list, std::initializer_list<int> rows) {
    for (int r : rows)
        list.selectionModel()->select(list.index(r), QItemSelectionModel::Select);
}

// One flag per row in list order, so a test can check the whole selection after a paste has
// shifted rows, not only which texts are selected.
QList<bool> selectionFlags(const FileList& list) {
    QList<bool> out;
    for (int i = 0; i < list.count(); ++i)
        out << list.selectedAt(i);
    return out;
}

// Each test gets its own empty list and buffer; selectAll selects rows 0 through count()-1 as one
// block and is only used here on lists that have entries.
class EditCommands : public ::testing::Test {
  protected:
    void selectAll() {
        list.selectionModel()->select(QItemSelection(list.index(0), list.index(list.count() - 1)),
                                      QItemSelectionModel::Select);
    }

    FileList list;
    NameBuffer buffer;
};

TEST_F(EditCommands, CopyStoresSelectedTextsInListOrderAndLeavesTheList) {
    list.append(names(6));
    select(list, {4, 0, 3}); // selection order does not matter
    copyEntries(list, buffer);
    // The buffer holds rows 0, 3, 4 in list order, although they were selected as 4, 0, 3.
    EXPECT_EQ(buffer.names(), (QStringList{"/f/0", "/f/3", "/f/4"}));
    EXPECT_EQ(list.texts(), names(6));
    EXPECT_TRUE(editAvailability(list, buffer).paste);
}

TEST_F(EditCommands, CutRemovesTheSelectedEntriesAndKeepsTheOthersInOrder) {
    list.append(names(6));
    select(list, {0, 2, 3});
    cutEntries(list, buffer);
    EXPECT_EQ(buffer.names(), (QStringList{"/f/0", "/f/2", "/f/3"}));
    EXPECT_EQ(list.texts(), (QStringList{"/f/1", "/f/4", "/f/5"}));
    EXPECT_FALSE(list.anySelected());
}

// With nothing selected, cut and copy still replace the buffer: its old content is dropped rather
// than kept, and the list keeps all 3 entries.
TEST_F(EditCommands, CutOrCopyWithoutSelectionEmptiesTheBuffer) {
    list.append(names(3));
    buffer.store({"old"});
    cutEntries(list, buffer);
    EXPECT_EQ(buffer.count(), 0);
    EXPECT_EQ(list.count(), 3);
    buffer.store({"old"});
    copyEntries(list, buffer);
    EXPECT_EQ(buffer.count(), 0);
}

// Traced: current row 2 holds "/f/2"; the three names go in before it, so it moves to row 5. Rows
// 0 and 1 stay selected, the selected "/f/3" and "/f/4" (now rows 6 and 7) lose their selection,
// and current stays at row 2, which is now "a".
TEST_F(EditCommands, PasteInsertsAtTheCurrentItemAndUnselectsFromThereOn) {
    list.append(names(5));
    select(list, {0, 1, 3, 4});
    list.setCurrent(2);
    buffer.store({"a", "b", "c"});
    pasteEntries(list, buffer);
    EXPECT_EQ(list.texts(), (QStringList{"/f/0", "/f/1", "a", "b", "c", "/f/2", "/f/3", "/f/4"}));
    EXPECT_EQ(selectionFlags(list),
              (QList<bool>{true, true, false, false, false, false, false, false}));
    EXPECT_EQ(list.current(), 2);
    EXPECT_EQ(list.textAt(list.current()), "a");
}

// Each case uses a fresh list and buffer, so nothing carries over; the empty list with current -1
// shows a paste into nothing gives just the buffer's names.
TEST_F(EditCommands, PastePositions) {
    struct Case {
        int listSize;
        int current;
        QStringList expected;
    };
    const Case cases[] = {
        {3, 0, {"a", "b", "/f/0", "/f/1", "/f/2"}},
        // Before the last entry, which stays last: nothing pastes after it.
        {3, 2, {"/f/0", "/f/1", "a", "b", "/f/2"}},
        {0, -1, {"a", "b"}},
    };
    for (const Case& c : cases) {
        FileList l;
        l.append(names(c.listSize));
        l.setCurrent(c.current);
        NameBuffer b;
        b.store({"a", "b"});
        pasteEntries(l, b);
        EXPECT_EQ(l.texts(), c.expected) << "list of " << c.listSize << ", current " << c.current;
        EXPECT_EQ(l.textAt(l.current()), "a");
    }
}

// The second paste goes before the current item, which after the first paste is the pasted "a";
// duplicates are not merged and pasting does not empty the buffer.
TEST_F(EditCommands, PasteTwiceKeepsDuplicatesAndTheBuffer) {
    list.append(QStringLiteral("x"));
    buffer.store({"a"});
    pasteEntries(list, buffer);
    pasteEntries(list, buffer);
    EXPECT_EQ(list.texts(), (QStringList{"a", "a", "x"}));
    EXPECT_EQ(buffer.names(), QStringList{"a"});
}

// The original is unsorted and holds "/a" twice, so getting it back whole shows that cut keeps
// list order and duplicates. After the cut only paste is available.
TEST_F(EditCommands, CutEverythingThenPasteRestoresTheList) {
    const QStringList original = {"/b", "/a", "/c", "/a"};
    list.append(original);
    selectAll();
    cutEntries(list, buffer);
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(editAvailability(list, buffer).paste);
    EXPECT_FALSE(editAvailability(list, buffer).cutCopyDelete);
    pasteEntries(list, buffer);
    EXPECT_EQ(list.texts(), original);
}

// Sorting turns the list into a, b, c, so current row 1 is "b"; "z" goes in at row 1 and is not
// moved to its sorted place.
TEST_F(EditCommands, PasteIntoASortedListStaysWhereItWasPut) {
    list.append({"c", "a", "b"});
    list.setSorted(true);
    list.setCurrent(1);
    buffer.store({"z"});
    pasteEntries(list, buffer);
    EXPECT_EQ(list.texts(), (QStringList{"a", "z", "b", "c"}));
}

TEST_F(EditCommands, DeleteLeavesTheBufferAlone) {
    list.append(names(4));
    buffer.store({"kept"});
    select(list, {1, 2});
    deleteEntries(list);
    EXPECT_EQ(list.texts(), (QStringList{"/f/0", "/f/3"}));
    EXPECT_EQ(buffer.names(), QStringList{"kept"});
}

// cutCopyDelete follows the selection alone, paste follows a non-empty buffer alone.
TEST_F(EditCommands, AvailabilityFollowsSelectionAndBuffer) {
    list.append(names(2));
    EXPECT_FALSE(editAvailability(list, buffer).cutCopyDelete);
    EXPECT_FALSE(editAvailability(list, buffer).paste);
    buffer.store({"x"});
    EXPECT_FALSE(editAvailability(list, buffer).cutCopyDelete);
    EXPECT_TRUE(editAvailability(list, buffer).paste);
    select(list, {1});
    EXPECT_TRUE(editAvailability(list, buffer).cutCopyDelete);
}

// More entries selected than the buffer holds: the first 10000 in list order are kept, and only
// those leave the list, so no name is lost; the selected entries that were not cut stay selected,
// whether the selection was one block, a few or many.
TEST_F(EditCommands, CutBeyondCapacityRemovesOnlyWhatTheBufferKeptAndKeepsTheRestSelected) {
    struct Case {
        const char* name;
        int count;
        std::vector<std::pair<int, int>> blocks; // selected rows, first and last of each block
        QStringList left;                        // the list afterwards (when short enough)
        QStringList leftSelected;                // the entries still selected afterwards
    };
    // With 10005 entries all selected, the first 10000 go to the buffer and these five remain,
    // still selected.
    const QStringList tail = {"/f/10000", "/f/10001", "/f/10002", "/f/10003", "/f/10004"};
    // Rows 0, 2, ..., 20008: 10005 single-row blocks. The first 10000 end at row 19998, so 20000
    // to 20008 stay selected.
    std::vector<std::pair<int, int>> everyOther;
    for (int row = 0; row < 20010; row += 2)
        everyOther.push_back({row, row});
    const Case cases[] = {
        {"one block", 10005, {{0, 10004}}, tail, tail},
        {"a few blocks",
         13000,
         {{0, 4999}, {6000, 9999}, {11000, 12004}},
         {},
         {"/f/12000", "/f/12001", "/f/12002", "/f/12003", "/f/12004"}},
        {"many blocks",
         20010,
         everyOther,
         {},
         {"/f/20000", "/f/20002", "/f/20004", "/f/20006", "/f/20008"}},
    };
    for (const Case& c : cases) {
        FileList list;
        NameBuffer buffer;
        list.append(names(c.count));
        QItemSelection selection;
        for (auto [first, last] : c.blocks)
            selection.select(list.index(first), list.index(last));
        // All blocks go in as one selection. In "a few blocks" they hold 5000 + 4000 + 1005 =
        // 10005 rows; the first 10000 end at row 11999, leaving 12000 to 12004 selected.
        list.selectionModel()->select(selection, QItemSelectionModel::Select);
        cutEntries(list, buffer);
        // ASSERT, so the later checks never run against a buffer of the wrong size.
        ASSERT_EQ(buffer.count(), NameBuffer::kCapacity) << c.name;
        EXPECT_EQ(buffer.names().first(), "/f/0") << c.name;
        EXPECT_EQ(list.count(), c.count - NameBuffer::kCapacity) << c.name;
        // Only the one-block case, with five entries left, gives the whole expected list.
        if (!c.left.isEmpty()) {
            EXPECT_EQ(list.texts(), c.left) << c.name;
        }
        QStringList selectedTexts;
        for (int row : list.selectedPositions())
            selectedTexts << list.textAt(row);
        EXPECT_EQ(selectedTexts, c.leftSelected) << c.name;
    }
}

// One entry more than the buffer holds: copy keeps kCapacity names and, unlike cut, leaves all n
// entries in the list.
TEST_F(EditCommands, CopyBeyondCapacityKeepsTheFirstNames) {
    const int n = NameBuffer::kCapacity + 1;
    list.append(names(n));
    selectAll();
    copyEntries(list, buffer);
    EXPECT_EQ(buffer.count(), NameBuffer::kCapacity);
    EXPECT_EQ(list.count(), n);
}

} // namespace
} // namespace tobrik

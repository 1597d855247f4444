/*
 * Holds a list of texts as a Qt list model with its own selection model, optionally kept in
 * collation order. ListCollation compares texts by precomputed keys. While sorted_ is on, FileList
 * caches one key per text in keys_, so sortedPlace, sortedOrder and mergeSorted do not recompute
 * them. Appends go to the end, to a binary-searched place, or through a single merge, depending on
 * sorting and batch size. Deletions remove blocks of rows or compact the list in one pass. Paths
 * that reset the model set the current row again, and the merge and the compacting delete also
 * reselect the rows that stay selected.
 */
#include "FileList.h"

#include "Error.h"
#include "Messages.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace tobrik {

namespace {

QLocale collationLocale(const QLocale& locale) {
    // Qt's collator compares bytes in the C locale, case and all; English has ICU's root order.
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                           : locale;
}

} // namespace

ListCollation::ListCollation(const QLocale& locale) : collator_(collationLocale(locale)) {
    // Numeric mode puts "img2" before "img10", which a character-by-character comparison would
    // reverse.
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

// Each text's key is computed once, before sorting. stable_sort keeps texts that the collation
// ranks equal in their given order.
QStringList ListCollation::sorted(QStringList texts) const {
    std::vector<std::pair<Key, QString>> keyed;
    keyed.reserve(std::size_t(texts.size()));
    for (QString& text : texts)
        keyed.emplace_back(key(text), std::move(text));
    std::stable_sort(keyed.begin(), keyed.end(), [this](const auto& a, const auto& b) {
        return before(a.first, a.second, b.first, b.second);
    });
    texts.clear();
    for (auto& [k, text] : keyed)
        texts << std::move(text);
    return texts;
}

FileList::FileList(QObject* parent, const QLocale& collation)
    : QAbstractListModel(parent), collation_(collation), selection_(this) {}

// A list model has rows only under the invisible root, so any valid parent has none.
int FileList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant FileList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    // Display and tooltip both show the full text; every other role gets an empty QVariant.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return items_.at(index.row());
    return {};
}

// Unlike data(), an index outside 0..count()-1 throws the user-facing Error instead of giving
// nothing back.
QString FileList::textAt(int p) const {
    if (p < 0 || p >= count())
        throw Error(msg(Msg::ListIndexOutOfBounds, p));
    return items_.at(p);
}

bool FileList::selectedAt(int p) const {
    if (p < 0 || p >= count())
        throw Error(msg(Msg::ListIndexOutOfBounds, p));
    return selection_.isRowSelected(p);
}

bool FileList::anySelected() const {
    return selection_.hasSelection();
}

QList<int> FileList::selectedPositions() const {
    // Read the ranges once and mark rows: asking row by row scans every range for each row, and
    // sorting what the ranges give costs more than one pass over the list.
    std::vector<char> marked(size_t(count()), 0);
    // total counts distinct rows, because ranges can overlap, and it lets the last loop stop at
    // the final marked row.
    qsizetype total = 0;
    for (const QItemSelectionRange& r : selection_.selection()) {
        // Each range is clipped to 0..count()-1 before its rows are marked.
        for (int row = std::max(r.top(), 0); row <= r.bottom() && row < count(); ++row) {
            total += !marked[size_t(row)];
            marked[size_t(row)] = 1;
        }
    }
    QList<int> rows;
    rows.reserve(total);
    for (int row = 0; row < count() && rows.size() < total; ++row)
        if (marked[size_t(row)])
            rows.push_back(row);
    return rows;
}

int FileList::current() const {
    if (items_.isEmpty())
        return -1;
    const QModelIndex c = selection_.currentIndex();
    // A non-empty list with no valid current index treats row 0 as current; -1 means the list is
    // empty.
    return c.isValid() ? c.row() : 0;
}

void FileList::setCurrent(int p) {
    if (p >= 0 && p < count())
        selection_.setCurrentIndex(index(p), QItemSelectionModel::NoUpdate);
}

ListCollation::Key FileList::keyFor(const QString& text) {
    auto known = keys_.constFind(text);
    // Equal texts share one cached key, so duplicates cost a single key computation.
    if (known == keys_.cend())
        known = keys_.emplace(text, collation_.key(text));
    return *known;
}

FileList::Keys FileList::keysOf(const QStringList& texts) {
    Keys keys;
    keys.reserve(texts.size());
    // The cache grows by at most texts.size() entries, so it is reserved up front.
    keys_.reserve(keys_.size() + texts.size());
    for (const QString& t : texts)
        keys.push_back(keyFor(t));
    return keys;
}

std::vector<int> FileList::sortedOrder(const Keys& keys, const QStringList& texts) const {
    // Positions are sorted, not the keys themselves: a key is copied, never moved.
    std::vector<int> order(size_t(texts.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return collation_.before(keys[a], texts[a], keys[b], texts[b]);
    });
    return order;
}

int FileList::sortedPlace(const ListCollation::Key& key, const QString& text) const {
    int low = 0, high = count();
    while (low < high) {
        const int mid = low + (high - low) / 2;
        // This finds the first row that sorts strictly after the new text. In [a, b, b, c] a new b
        // lands at 3, after both existing b's.
        if (collation_.before(key, text, knownKey(items_[mid]), items_[mid]))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

void FileList::append(const QString& text) {
    append(QStringList{text});
}

// Unsorted lists take the texts at the end in one insert. Sorted lists place up to 64 texts one at
// a time by binary search and merge larger batches. The first entries into an empty list make row
// 0 current.
void FileList::append(const QStringList& texts) {
    if (texts.isEmpty())
        return;
    const bool wasEmpty = items_.isEmpty();
    constexpr qsizetype kFewItems = 64;
    if (!sorted_) {
        beginInsertRows({}, count(), count() + int(texts.size()) - 1);
        items_.append(texts);
        endInsertRows();
    } else if (texts.size() <= kFewItems) {
        // Each insert shifts the rows after it, so each text is searched against the list as the
        // previous inserts left it.
        for (const QString& t : texts) {
            const int at = sortedPlace(keyFor(t), t);
            beginInsertRows({}, at, at);
            items_.insert(at, t);
            endInsertRows();
        }
    } else {
        mergeSorted(texts);
    }
    if (wasEmpty)
        setCurrent(0);
}

void FileList::mergeSorted(const QStringList& texts) {
    // Inserting thousands of names one by one would move the tail of the list for each; one
    // merge places them all, and the selection and the current entry follow their entries.
    const Keys incomingKeys = keysOf(texts);
    // incoming holds positions into texts, in collation order.
    const std::vector<int> incoming = sortedOrder(incomingKeys, texts);
    const QList<int> selected = selectedPositions();
    const int oldCurrent = current();

    QStringList merged;
    merged.reserve(items_.size() + texts.size());
    // newRow maps each old row to its row in the merged list, so the selection and the current
    // entry can be restored after the reset.
    std::vector<int> newRow(size_t(items_.size()));
    size_t i = 0, j = 0;
    const size_t oldCount = size_t(items_.size());
    while (i < oldCount || j < incoming.size()) {
        // A new name goes after the entries equal to it, as a single append puts it.
        const int in = j < incoming.size() ? incoming[j] : -1;
        // The old entry goes first unless the next incoming text sorts strictly before it. With
        // old [a, c] and incoming [b, c], the result is a, b, old c, new c.
        if (j == incoming.size() ||
            (i < oldCount &&
             !collation_.before(incomingKeys[in], texts[in], knownKey(items_[qsizetype(i)]),
                                items_[qsizetype(i)]))) {
            newRow[i] = int(merged.size());
            // Old entries are moved out of items_, which is replaced as a whole below.
            merged.push_back(std::move(items_[qsizetype(i)]));
            ++i;
        } else {
            merged.push_back(texts[in]);
            ++j;
        }
    }

    // The reset drops the selection and the current index, which is why both are restored from
    // newRow afterwards.
    beginResetModel();
    items_ = std::move(merged);
    endResetModel();
    QList<int> reselect;
    reselect.reserve(selected.size());
    for (int row : selected)
        reselect.push_back(newRow[size_t(row)]);
    selectRows(reselect);
    if (oldCurrent >= 0)
        setCurrent(newRow[size_t(oldCurrent)]);
}

// Expects rows in ascending order and groups consecutive ones into ranges, so [2, 3, 4, 9] becomes
// two ranges: 2 to 4, and 9.
void FileList::selectRows(const QList<int>& ascending) {
    QItemSelection ranges;
    for (qsizetype i = 0; i < ascending.size();) {
        qsizetype last = i;
        while (last + 1 < ascending.size() && ascending[last + 1] == ascending[last] + 1)
            ++last;
        ranges.append(QItemSelectionRange(index(ascending[i]), index(ascending[last])));
        i = last + 1;
    }
    if (!ranges.isEmpty())
        selection_.select(ranges, QItemSelectionModel::Select);
}

void FileList::deleteSelected() {
    deletePositions(selectedPositions());
}

// ascending must hold distinct valid rows in increasing order; lower_bound, the run building and
// the compaction all rely on it.
void FileList::deletePositions(const QList<int>& ascending) {
    if (ascending.isEmpty())
        return;
    const int oldCurrent = current();
    const int removedBeforeCurrent =
        int(std::lower_bound(ascending.begin(), ascending.end(), oldCurrent) - ascending.begin());
    const int newCount = count() - int(ascending.size());
    const int newCurrent = std::min(oldCurrent - removedBeforeCurrent, newCount - 1);

    QList<std::pair<int, int>> runs; // first and last row of each block of neighbours
    for (int row : ascending) {
        if (!runs.isEmpty() && runs.back().second + 1 == row)
            runs.back().second = row;
        else
            runs.push_back({row, row});
    }
    // A few blocks are removed one by one, which keeps the view's state; many scattered rows
    // are compacted in one pass and the view rebuilt, since removing each block would move the
    // tail of the list every time.
    constexpr qsizetype kFewBlocks = 16;
    if (runs.size() <= kFewBlocks) {
        // Blocks are removed from the last to the first, so the row numbers of the earlier blocks
        // stay valid.
        for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
            beginRemoveRows({}, run->first, run->second);
            items_.remove(run->first, run->second - run->first + 1);
            endRemoveRows();
        }
    } else {
        // The reset forgets the selection; the entries that stay selected are selected again.
        const QList<int> selected = selectedPositions();
        QList<int> stillSelected;
        auto next = ascending.begin();
        // A kept selected row moves up by the number of removed rows before it. next walks
        // ascending alongside the sorted selection to count them.
        for (int row : selected) {
            while (next != ascending.end() && *next < row)
                ++next;
            if (next == ascending.end() || *next != row)
                stillSelected.push_back(row - int(next - ascending.begin()));
        }
        beginResetModel();
        qsizetype kept = 0;
        next = ascending.begin();
        // Compacts in place: kept is the write position and never runs ahead of row.
        for (qsizetype row = 0; row < items_.size(); ++row) {
            if (next != ascending.end() && *next == row) {
                ++next;
                continue;
            }
            if (kept != row)
                items_[kept] = std::move(items_[row]);
            ++kept;
        }
        items_.resize(kept);
        endResetModel();
        selectRows(stillSelected);
    }
    setCurrent(newCurrent);
    // The keys of texts that left the list go once they outnumber the entries.
    if (sorted_ && keys_.size() > 2 * items_.size() + 1024) {
        QHash<QString, ListCollation::Key> kept;
        kept.reserve(items_.size());
        for (const QString& t : std::as_const(items_))
            kept.emplace(t, knownKey(t));
        keys_ = std::move(kept);
    }
}

void FileList::clear() {
    // The key cache is dropped even when the list is already empty. The reset leaves no current
    // row, because current() is -1 on an empty list.
    keys_ = {};
    if (items_.isEmpty())
        return;
    rebuildWith({}, -1);
}

void FileList::insertUnselected(int p, const QStringList& texts) {
    if (texts.isEmpty())
        return;
    // The block goes in at p, clamped to 0..count(), without a search for a sorted place. When
    // sorted_ is on, the texts' keys are only added to the cache.
    p = std::clamp(p, 0, count());
    beginInsertRows({}, p, p + int(texts.size()) - 1);
    items_.insert(p, texts.size(), QString());
    std::copy(texts.begin(), texts.end(), items_.begin() + p);
    if (sorted_)
        keysOf(texts);
    endInsertRows();
    // Deselects every row from p to the end of the list, which covers the inserted rows and all
    // rows after them.
    selection_.select(QItemSelection(index(p), index(count() - 1)), QItemSelectionModel::Deselect);
    setCurrent(p);
}

void FileList::setSorted(bool on) {
    // Turning sorting on rebuilds the list in collation order and makes the same row number
    // current again. Turning it off keeps the order and drops the key cache and the selection.
    sorted_ = on;
    const int keepCurrent = current();
    if (on) {
        const Keys keys = keysOf(items_);
        QStringList ordered;
        ordered.reserve(items_.size());
        for (int from : sortedOrder(keys, items_))
            ordered.push_back(items_[from]);
        rebuildWith(std::move(ordered), keepCurrent);
    } else {
        keys_ = {};
        selection_.clearSelection();
    }
}

// Takes the list by value so callers can move one in. The reset clears the selection, and only the
// current row is set again.
void FileList::rebuildWith(QStringList items, int currentRow) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
    setCurrent(currentRow);
}

} // namespace tobrik

#include "FileList.h"

#include "Error.h"

#include <algorithm>

namespace tobrik {

FileList::FileList(QObject* parent) : QAbstractListModel(parent), selection_(this) {}

int FileList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant FileList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return items_.at(index.row());
    return {};
}

QString FileList::textAt(int p) const {
    if (p < 0 || p >= count())
        throw Error(QStringLiteral("List index out of bounds (%1)").arg(p));
    return items_.at(p);
}

bool FileList::selectedAt(int p) const {
    if (p < 0 || p >= count())
        throw Error(QStringLiteral("List index out of bounds (%1)").arg(p));
    return selection_.isRowSelected(p);
}

bool FileList::anySelected() const {
    return selection_.hasSelection();
}

QList<int> FileList::selectedPositions() const {
    // Read the ranges once: asking row by row costs a scan of every range for each row.
    QList<int> rows;
    for (const QItemSelectionRange& r : selection_.selection())
        for (int row = r.top(); row <= r.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int FileList::current() const {
    if (items_.isEmpty())
        return -1;
    const QModelIndex c = selection_.currentIndex();
    return c.isValid() ? c.row() : 0;
}

void FileList::setCurrent(int p) {
    if (p >= 0 && p < count())
        selection_.setCurrentIndex(index(p), QItemSelectionModel::NoUpdate);
}

bool FileList::lessThan(const QString& a, const QString& b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

void FileList::append(const QString& text) {
    append(QStringList{text});
}

void FileList::append(const QStringList& texts) {
    if (texts.isEmpty())
        return;
    const bool wasEmpty = items_.isEmpty();
    if (!sorted_) {
        beginInsertRows({}, count(), count() + int(texts.size()) - 1);
        items_.append(texts);
        endInsertRows();
    } else {
        for (const QString& t : texts) {
            const int at =
                int(std::upper_bound(items_.begin(), items_.end(), t, lessThan) - items_.begin());
            beginInsertRows({}, at, at);
            items_.insert(at, t);
            endInsertRows();
        }
    }
    if (wasEmpty)
        setCurrent(0);
}

void FileList::replace(int p, const QString& text) {
    textAt(p); // range check with the list's own error
    items_[p] = text;
    const QModelIndex i = index(p);
    emit dataChanged(i, i, {Qt::DisplayRole});
    selection_.select(i, QItemSelectionModel::Deselect);
}

void FileList::deleteSelected() {
    deletePositions(selectedPositions());
}

void FileList::deletePositions(const QList<int>& ascending) {
    if (ascending.isEmpty())
        return;
    const int oldCurrent = current();
    int removedBeforeCurrent = 0;
    QStringList kept;
    kept.reserve(count() - ascending.size());
    auto next = ascending.begin();
    for (int row = 0; row < count(); ++row) {
        if (next != ascending.end() && *next == row) {
            ++next;
            if (row < oldCurrent)
                ++removedBeforeCurrent;
        } else {
            kept.push_back(std::move(items_[row]));
        }
    }
    // One rebuild instead of a removal per range: removing thousands of scattered rows one by
    // one would move the tail of the list each time.
    const int newCurrent = std::min(oldCurrent - removedBeforeCurrent, int(kept.size()) - 1);
    rebuildWith(std::move(kept), newCurrent);
}

void FileList::clear() {
    if (items_.isEmpty())
        return;
    rebuildWith({}, -1);
}

void FileList::insertUnselected(int p, const QStringList& texts) {
    if (texts.isEmpty())
        return;
    p = std::clamp(p, 0, count());
    beginInsertRows({}, p, p + int(texts.size()) - 1);
    items_.insert(p, texts.size(), QString());
    std::copy(texts.begin(), texts.end(), items_.begin() + p);
    endInsertRows();
    selection_.select(QItemSelection(index(p), index(count() - 1)), QItemSelectionModel::Deselect);
    setCurrent(p);
}

void FileList::setSorted(bool on) {
    sorted_ = on;
    const int keepCurrent = current();
    if (on) {
        QStringList ordered = items_;
        std::stable_sort(ordered.begin(), ordered.end(), lessThan);
        rebuildWith(std::move(ordered), keepCurrent);
    } else {
        selection_.clearSelection();
    }
}

void FileList::rebuildWith(QStringList items, int currentRow) {
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
    setCurrent(currentRow);
}

} // namespace tobrik

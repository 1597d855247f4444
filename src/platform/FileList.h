// The file list: the ordered source paths the user has collected, with the selection and the
// current item. It is the model behind the window's list view and the only store of the paths;
// the selection lives in its QItemSelectionModel, which the view shares. Every bulk operation is
// linear in the size of the list, so it stays smooth at 100,000 entries.
#pragma once

#include <QAbstractListModel>
#include <QCollator>
#include <QHash>
#include <QItemSelectionModel>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <vector>

namespace tobrik {

// The order of the sorted mode, the way people read names: numbers by their value (img2 before
// img10), letters as the language orders them (Ё with Е), without regard to case. Names that
// this collation finds equal are ordered by their exact text, so the order is total; entries with
// the very same text keep the order they came in.
class ListCollation {
  public:
    // The default is the system's locale. The C locale has no collation of its own: it orders as
    // the languages without a tailoring of their own do (ICU's root order).
    explicit ListCollation(const QLocale& locale = QLocale());

#ifdef Q_OS_WIN
    // Qt's sort keys on Windows hold the system's key bytes in 16-bit units and compare those,
    // which swaps the weight of each pair of bytes: names would land out of order. There a text
    // is its own key and the system compares two texts.
    using Key = QString;
    Key key(const QString& text) const {
        return text;
    }
    int compare(const Key& a, const Key& b) const {
        return collator_.compare(a, b);
    }
#else
    using Key = QCollatorSortKey;
    Key key(const QString& text) const {
        return collator_.sortKey(text);
    }
    int compare(const Key& a, const Key& b) const {
        return a.compare(b);
    }
#endif
    // Whether the entry (ka, a) goes before (kb, b), where ka and kb are the texts' keys.
    bool before(const Key& ka, const QString& a, const Key& kb, const QString& b) const {
        const int c = compare(ka, kb);
        return c < 0 || (c == 0 && a < b);
    }

    // The texts in this order.
    QStringList sorted(QStringList texts) const;

  private:
    QCollator collator_;
};

class FileList : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit FileList(QObject* parent = nullptr, const QLocale& collation = QLocale());

    // QAbstractListModel
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    QItemSelectionModel* selectionModel() { return &selection_; }

    int count() const { return int(items_.size()); }
    // Throws Error("List index out of bounds (<p>)") for a position outside the list.
    QString textAt(int p) const;
    bool selectedAt(int p) const;
    bool anySelected() const;
    // Positions of the selected items in list order.
    QList<int> selectedPositions() const;
    // The current item's position, or -1 for an empty list.
    int current() const;
    void setCurrent(int p);
    const QStringList& texts() const { return items_; }

    // Appends unselected items at the end, or at their alphabetical places while sorted.
    void append(const QString& text);
    void append(const QStringList& texts);
    // Removes every selected item. The current item stays on its entry where that survives,
    // otherwise the next surviving entry (or the new last one) becomes current.
    void deleteSelected();
    // Removes the items at the given positions (ascending, no repeats), as deleteSelected. The
    // items that stay keep their selected state, however the positions are spread.
    void deletePositions(const QList<int>& ascending);
    void clear();
    // Inserts texts at position p as new unselected items; every item from p to the end ends up
    // unselected and the current item stays at position p. Ignores the sorted mode.
    void insertUnselected(int p, const QStringList& texts);

    bool sorted() const { return sorted_; }
    // Switching on re-orders all items; either way the selection is cleared and the current
    // position keeps its number.
    void setSorted(bool on);

    const ListCollation& collation() const { return collation_; }

  private:
    using Keys = QList<ListCollation::Key>;
    void rebuildWith(QStringList items, int current);
    void mergeSorted(const QStringList& texts);
    // The key of a text, made the first time it is asked for.
    ListCollation::Key keyFor(const QString& text);
    const ListCollation::Key& knownKey(const QString& text) const { return *keys_.constFind(text); }
    Keys keysOf(const QStringList& texts);
    // The positions of texts in sorted order; equal texts keep theirs.
    std::vector<int> sortedOrder(const Keys& keys, const QStringList& texts) const;
    // Where a text with this key goes among the sorted entries: after those equal to it.
    int sortedPlace(const ListCollation::Key& key, const QString& text) const;
    // Selects the rows (ascending), one range per block of neighbours.
    void selectRows(const QList<int>& ascending);

    QStringList items_;
    // While the list is sorted, the collation key of every text in it (and of some that left
    // it since): a sorted insert is a binary search over the keys. Held by text, so that an
    // insert moves the list's entries and nothing more; none while unsorted, which costs nothing.
    QHash<QString, ListCollation::Key> keys_;
    ListCollation collation_;
    QItemSelectionModel selection_;
    bool sorted_ = false;
};

} // namespace tobrik

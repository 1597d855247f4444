// The file list: the ordered source paths the user has collected, with the selection and the
// current item. It is the model behind the window's list view and the only store of the paths;
// the selection lives in its QItemSelectionModel, which the view shares. Every bulk operation is
// linear in the size of the list, so it stays smooth at 100,000 entries.
#pragma once

#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QList>
#include <QString>
#include <QStringList>

namespace tobrik {

class FileList : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit FileList(QObject* parent = nullptr);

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
    // The item at p takes the new text, stays at p and is unselected; the current item stays.
    void replace(int p, const QString& text);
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

    // Case-insensitive alphabetical order of the sorted mode.
    static bool lessThan(const QString& a, const QString& b);

  private:
    void rebuildWith(QStringList items, int current);
    void mergeSorted(const QStringList& texts);
    // Selects the rows (ascending), one range per block of neighbours.
    void selectRows(const QList<int>& ascending);

    QStringList items_;
    QItemSelectionModel selection_;
    bool sorted_ = false;
};

} // namespace tobrik

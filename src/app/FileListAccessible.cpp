/*
 * Presents a FileListView to assistive technology as a one-column table. A factory, installed
 * once, makes a ListAccessible for each such view. That list hands out an EntryAccessible per row
 * on request, registers it with QAccessible, caches its id by row and deletes the cached entries
 * when the model changes or the list is destroyed. An entry keeps only a guarded view pointer and
 * a row number, so every query goes back to the model and reports invalid once the view or the row
 * is gone. announceCurrent and announceSelection send focus and selection events that name the row
 * as the child index.
 */
#include "FileListAccessible.h"

#include "FileListView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>

namespace tobrik {
namespace {

class ListAccessible;

// One entry of the list, named by its path.
class EntryAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
  public:
    // Only the row is stored, not a model index, so after rows move the same object would describe
    // another row; that is why the list drops its entries on model changes.
    EntryAccessible(QAbstractItemView* view, int row) : view_(view), row_(row) {}

    // Each query checks this first: the QPointer becomes null when the view is destroyed, and row_
    // may lie past the end after rows are removed.
    bool isValid() const override { return view_ && view_->model() && row_ < rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        // The lookup returns the ListAccessible the factory made for the view.
        return QAccessible::queryAccessibleInterface(view_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid())
            return {};
        return index().data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect r = view_->visualRect(index());
        // visualRect is in viewport coordinates, and accessibility wants screen coordinates, so
        // the top-left corner is mapped to global.
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        s.multiSelectable = true;
        s.extSelectable = true;
        if (!isValid())
            return s;
        s.selected = isSelected();
        s.focused = view_->hasFocus() && view_->currentIndex() == index();
        // A row scrolled outside the viewport is reported invisible while it is still valid.
        s.invisible = !view_->viewport()->rect().intersects(view_->visualRect(index()));
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::TableCellInterface
                   ? static_cast<QAccessibleTableCellInterface*>(this)
                   : nullptr;
    }

    // QAccessibleTableCellInterface: one cell of one column.
    bool isSelected() const override {
        return isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(index());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

  private:
    // These two helpers use view_ and its model without checks; they are called only after isValid
    // has passed.
    int rowCount() const { return view_->model()->rowCount(view_->rootIndex()); }
    QModelIndex index() const { return view_->model()->index(row_, 0, view_->rootIndex()); }

    QPointer<QAbstractItemView> view_;
    int row_;
};

class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    explicit ListAccessible(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    // Deleting the list deletes its registered entries, so no cached entry outlives it.
    ~ListAccessible() override { forgetEntries(); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiSelectable = true;
        s.extSelectable = true;
        return s;
    }

    int childCount() const override { return rowCount(); }
    QAccessibleInterface* child(int row) const override {
        if (row < 0 || row >= rowCount())
            return nullptr;
        // The cached id is turned back into its interface, so asking twice for row 3 gives the
        // same object.
        if (const auto found = entries_.constFind(row); found != entries_.constEnd())
            return QAccessible::accessibleInterface(*found);
        auto* entry = new EntryAccessible(view(), row);
        // Registering gives the entry to QAccessible in exchange for an id; entries_ is mutable
        // because child is const.
        entries_.insert(row, QAccessible::registerAccessibleInterface(entry));
        return entry;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // A child counts only if its parent is this list and its role is ListItem, and these are
        // checked before the cast below.
        if (!child || child->parent() != this || child->role() != QAccessible::ListItem)
            return -1;
        // Every child of the list is an entry.
        return static_cast<const EntryAccessible*>(child)->rowIndex();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // childAt receives screen coordinates, which are mapped into the viewport for indexAt.
        const QPoint at = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }

    // QAccessibleTableInterface: one column, no headers, no caption.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    // With no model, the table reports zero columns and zero rows.
    int columnCount() const override { return view()->model() ? 1 : 0; }
    int rowCount() const override {
        return view()->model() ? view()->model()->rowCount(view()->rootIndex()) : 0;
    }
    QAccessibleInterface* cellAt(int row, int column) const override {
        return column == 0 ? child(row) : nullptr;
    }
    // Each selected row is one cell in the single column, so the cell and row counts are the same.
    int selectedCellCount() const override { return int(selectedRows().size()); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (int row : selectedRows())
            cells << child(row);
        return cells;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        if (QItemSelectionModel* s = view()->selectionModel())
            for (const QModelIndex& index : s->selectedRows())
                rows << index.row();
        // Sorted, so callers get ascending rows in whatever order the selection model lists them.
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        QItemSelectionModel* s = view()->selectionModel();
        return s && s->isRowSelected(row, view()->rootIndex());
    }
    bool selectRow(int row) override { return select(row, QItemSelectionModel::Select); }
    bool unselectRow(int row) override { return select(row, QItemSelectionModel::Deselect); }
    bool selectColumn(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Any change to the model drops every cached entry, and later child calls make new ones for
    // the current rows.
    void modelChange(QAccessibleTableModelChangeEvent*) override { forgetEntries(); }

  private:
    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }
    bool select(int row, QItemSelectionModel::SelectionFlag how) {
        QItemSelectionModel* s = view()->selectionModel();
        const QModelIndex index = view()->model()->index(row, 0, view()->rootIndex());
        if (!s || !index.isValid())
            return false;
        // The Rows flag applies Select or Deselect to the whole row and leaves the other rows as
        // they are.
        s->select(index, how | QItemSelectionModel::Rows);
        return true;
    }
    // Entries are made on demand; after the list changes, the old ones are let go.
    void forgetEntries() {
        // std::as_const keeps the loop from detaching the hash.
        for (QAccessible::Id id : std::as_const(entries_))
            QAccessible::deleteAccessibleInterface(id);
        entries_.clear();
    }

    mutable QHash<int, QAccessible::Id> entries_;
};

QAccessibleInterface* makeListAccessible(const QString& className, QObject* object) {
    // Answers only for FileListView, matched by class name; any other class gets null, so Qt looks
    // elsewhere.
    if (className == QLatin1String(FileListView::staticMetaObject.className()))
        return new ListAccessible(static_cast<FileListView*>(object));
    return nullptr;
}

} // namespace

void useFileListAccessibility() {
    // The static's initialiser runs only on the first call, so calling this again installs no
    // second factory.
    static const bool installed = (QAccessible::installFactory(makeListAccessible), true);
    (void)installed;
}

void announceCurrent(QAbstractItemView* view, const QModelIndex& current) {
    // Nothing is sent while no assistive technology is active or when there is no current row.
    if (!QAccessible::isActive() || !current.isValid())
        return;
    QAccessibleEvent event(view, QAccessible::Focus);
    // The child index is the row, matching ListAccessible::child and indexOfChild.
    event.setChild(current.row());
    QAccessible::updateAccessibility(&event);
}

void announceSelection(QAbstractItemView* view, const QModelIndex& added,
                       const QModelIndex& removed) {
    if (!QAccessible::isActive())
        return;
    // The add event goes first and the remove event second, and an invalid index is skipped: added
    // row 2 with removed row 5 gives SelectionAdd for 2, then SelectionRemove for 5.
    for (const auto& [index, type] : {std::pair{added, QAccessible::SelectionAdd},
                                      std::pair{removed, QAccessible::SelectionRemove}}) {
        if (!index.isValid())
            continue;
        QAccessibleEvent event(view, type);
        event.setChild(index.row());
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace tobrik

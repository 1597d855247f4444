// The list control of the main window: a multi-select view over FileList that tells the window
// when the user (not a command) changes the selection or the current item, takes files dropped
// from a file manager, and shows each entry's tooltip when it is asked for.
#pragma once

#include <functional>
#include <optional>
#include <QList>
#include <QTableView>
#include <QUrl>

namespace tobrik {

class FileListView : public QTableView {
    Q_OBJECT
  public:
    explicit FileListView(QWidget* parent = nullptr);

    // The tooltip of the entry at a position, worked out only when the tooltip is wanted.
    using TipSource = std::function<QString(int position)>;
    void setTipSource(TipSource source) { tipSource_ = std::move(source); }

  signals:
    // The user clicked an entry or moved the selection with the keyboard.
    void userSelected();
    void contextMenuWanted(const QPoint& globalPos);
    void doubleClickedEntry();
    // URLs dropped onto the list, in the drop's order; the receiver picks what it can add.
    void urlsDropped(const QList<QUrl>& urls);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    // Home and End: the first or last entry becomes current and the only one selected, and the
    // start of the next Shift selection; with Shift, the entries from that start are selected.
    void goToEnd(int row, bool extend);

    bool pressedOnList_ = false;
    // Where a Shift selection by keyboard or mouse starts: the entry last clicked or moved to
    // without Shift. Qt keeps its own copy; goToEnd keeps the two the same.
    QPersistentModelIndex anchor_;
    std::optional<QItemSelectionModel::SelectionFlags> forcedCommand_;
    bool moved_ = false; // the selection or the current item changed since the last key
    TipSource tipSource_;
};

} // namespace tobrik

// The list control of the main window: a multi-select view over FileList that tells the window
// when the user (not a command) changes the selection or the current item.
#pragma once

#include <QTableView>

namespace tobrik {

class FileListView : public QTableView {
    Q_OBJECT
  public:
    explicit FileListView(QWidget* parent = nullptr);

  signals:
    // The user clicked an entry or moved the selection with the keyboard.
    void userSelected();
    void contextMenuWanted(const QPoint& globalPos);
    void doubleClickedEntry();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    bool pressedOnList_ = false;
    bool moved_ = false; // the selection or the current item changed since the last key
};

} // namespace tobrik

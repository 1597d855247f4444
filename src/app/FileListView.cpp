#include "FileListView.h"

#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tobrik {

FileListView::FileListView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true); // keeps 100,000 rows cheap to lay out
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    // A right click opens the pop-up menu on the selection as it is; it does not select.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    pressedOnList_ = true;
    QListView::mousePressEvent(event);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressedOnList_) {
        pressedOnList_ = false;
        if (model() && model()->rowCount() > 0)
            emit userSelected();
    }
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    QListView::mouseDoubleClickEvent(event);
    emit doubleClickedEntry();
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex before = currentIndex();
    const QItemSelection selectedBefore =
        selectionModel() ? selectionModel()->selection() : QItemSelection();
    QListView::keyPressEvent(event);
    if (!selectionModel())
        return;
    if (currentIndex() != before || selectionModel()->selection() != selectedBefore)
        emit userSelected();
}

QRegion FileListView::visualRegionForSelection(const QItemSelection& selection) const {
    // Qt measures every row of every range to find what to repaint, which makes selecting all
    // of 100,000 entries cost as much as laying them out. Repainting what is on screen is cheap.
    if (selection.size() > 8 || (!selection.isEmpty() && selection.first().height() > 64))
        return QRegion(viewport()->rect());
    return QListView::visualRegionForSelection(selection);
}

void FileListView::contextMenuEvent(QContextMenuEvent* event) {
    emit contextMenuWanted(event->globalPos());
    event->accept();
}

} // namespace tobrik

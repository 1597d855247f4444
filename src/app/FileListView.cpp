#include "FileListView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

namespace tobrik {

FileListView::FileListView(QWidget* parent) : QTableView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // A one-column table with fixed row heights: unlike a list view, it never lays out every
    // row again after an insertion or removal, which keeps 100,000 entries cheap.
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1); // first, or the style's minimum clamps the height
    verticalHeader()->setDefaultSectionSize(13);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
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
    QTableView::mousePressEvent(event);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressedOnList_) {
        pressedOnList_ = false;
        if (model() && model()->rowCount() > 0)
            emit userSelected();
    }
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    QTableView::mouseDoubleClickEvent(event);
    emit doubleClickedEntry();
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    moved_ = false;
    QTableView::keyPressEvent(event);
    if (moved_)
        emit userSelected();
}

void FileListView::selectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected) {
    QTableView::selectionChanged(selected, deselected);
    moved_ = true;
}

void FileListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    moved_ = true;
}

QRegion FileListView::visualRegionForSelection(const QItemSelection& selection) const {
    // Qt measures every row of every range to find what to repaint, which makes selecting all
    // of 100,000 entries cost as much as laying them out. Repainting what is on screen is cheap.
    if (selection.size() > 8 || (!selection.isEmpty() && selection.first().height() > 64))
        return QRegion(viewport()->rect());
    return QTableView::visualRegionForSelection(selection);
}

void FileListView::contextMenuEvent(QContextMenuEvent* event) {
    emit contextMenuWanted(event->globalPos());
    event->accept();
}

} // namespace tobrik

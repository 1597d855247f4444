#include "FileListView.h"

#include "FileListAccessible.h"
#include "TargetTip.h"

#include <algorithm>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QToolTip>

namespace tobrik {

namespace {

bool offersLocalFile(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}

// The list only reads what is dropped, so it takes a copy (or a link); a file manager that is
// told "move" would delete the user's files afterwards.
bool takeAsCopy(QDropEvent* event) {
    if (!offersLocalFile(event->mimeData())) {
        event->ignore();
        return false;
    }
    const Qt::DropActions offered = event->possibleActions();
    if (offered & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (offered & Qt::LinkAction)
        event->setDropAction(Qt::LinkAction);
    else {
        event->ignore();
        return false;
    }
    event->accept();
    return true;
}

} // namespace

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
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
    useFileListAccessibility();
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    // A right click opens the pop-up menu on the selection as it is; it does not select.
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    pressedOnList_ = true;
    QTableView::mousePressEvent(event);
    if (!(event->modifiers() & Qt::ShiftModifier))
        anchor_ = indexAt(event->position().toPoint());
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
    const int rows = model() ? model()->rowCount() : 0;
    const bool toAnEnd = event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
    if (toAnEnd && rows > 0 && !(event->modifiers() & Qt::ControlModifier)) {
        // Qt's own move does nothing when the entry is current already, which would leave a
        // selection of many entries in place for the next Del.
        goToEnd(event->key() == Qt::Key_Home ? 0 : rows - 1,
                event->modifiers() & Qt::ShiftModifier);
        event->accept();
    } else {
        QTableView::keyPressEvent(event);
        if (moved_ && !(event->modifiers() & Qt::ShiftModifier))
            anchor_ = currentIndex();
    }
    if (moved_)
        emit userSelected();
}

void FileListView::goToEnd(int row, bool extend) {
    const QModelIndex target = model()->index(row, 0);
    const auto rowsCommand = [](QItemSelectionModel::SelectionFlags command) {
        return std::optional(command | QItemSelectionModel::Rows);
    };
    if (extend) {
        if (!anchor_.isValid()) {
            // Qt's copy is gone too (the list was rebuilt): both start at the current entry.
            anchor_ = currentIndex();
            forcedCommand_ = rowsCommand(QItemSelectionModel::NoUpdate);
            setCurrentIndex(anchor_);
        }
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::NoUpdate);
        selectionModel()->select(QItemSelection(anchor_, target),
                                 QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    } else {
        // Through the view, so that Qt's copy of the start moves here as well.
        forcedCommand_ = rowsCommand(QItemSelectionModel::ClearAndSelect);
        setCurrentIndex(target);
        anchor_ = target;
    }
    forcedCommand_.reset();
    scrollTo(target);
}

QItemSelectionModel::SelectionFlags FileListView::selectionCommand(const QModelIndex& index,
                                                                   const QEvent* event) const {
    if (forcedCommand_ && !event)
        return *forcedCommand_;
    return QTableView::selectionCommand(index, event);
}

QModelIndex FileListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // One column: Ctrl+Home and Ctrl+End, which move without selecting, go to the first and last
    // entry as Home and End do (the table would go to the first and last column of the row).
    if (action == MoveHome || action == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void FileListView::selectionChanged(const QItemSelection& selected,
                                    const QItemSelection& deselected) {
    // The table view would announce entries by its own numbering, which counts hidden headers.
    QAbstractItemView::selectionChanged(selected, deselected);
    announceSelection(
        this, selected.isEmpty() ? QModelIndex() : QModelIndex(selected.first().topLeft()),
        deselected.isEmpty() ? QModelIndex() : QModelIndex(deselected.first().topLeft()));
    moved_ = true;
}

void FileListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    announceCurrent(this, current);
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

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    takeAsCopy(event);
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    takeAsCopy(event);
}

void FileListView::dropEvent(QDropEvent* event) {
    if (takeAsCopy(event))
        emit urlsDropped(event->mimeData()->urls());
}

bool FileListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip || !tipSource_)
        return QTableView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    if (!index.isValid()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), tipMarkup(tipSource_(index.row())), viewport(),
                       visualRect(index));
    return true;
}

} // namespace tobrik

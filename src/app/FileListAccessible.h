// What a screen reader is told about the file list: a list of one column, one entry per file,
// and no header. Qt's own interface for a table view counts even hidden headers as cells, so a
// reader would announce a header and a row number column that nobody sees.
#pragma once

class QModelIndex;
class QAbstractItemView;

namespace tobrik {

// Makes every FileListView answer through the list interface. Idempotent.
void useFileListAccessibility();

// Tells a reader that the current entry or the selection changed, with the entry's position as
// the list interface counts its children.
void announceCurrent(QAbstractItemView* view, const QModelIndex& current);
void announceSelection(QAbstractItemView* view, const QModelIndex& added,
                       const QModelIndex& removed);

} // namespace tobrik

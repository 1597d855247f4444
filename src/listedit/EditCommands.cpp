/*
 * Carries out the edit commands: storeSelection fills the buffer and returns the positions it
 * kept, which a cut then removes.
 */
#include "EditCommands.h"

namespace tobrik {

namespace {

// The positions and texts of the selected entries that the buffer can hold, in list order.
QList<int> storeSelection(const FileList& list, NameBuffer& buffer) {
    QList<int> rows = list.selectedPositions();
    // Trimmed to what the buffer can hold, so a cut removes only entries whose names were stored.
    if (rows.size() > NameBuffer::kCapacity)
        rows.resize(NameBuffer::kCapacity);
    QStringList names;
    names.reserve(rows.size());
    for (int row : rows)
        names << list.texts().at(row);
    buffer.store(std::move(names));
    return rows;
}

} // namespace

EditAvailability editAvailability(const FileList& list, const NameBuffer& buffer) {
    return {list.anySelected(), buffer.count() != 0};
}

void cutEntries(FileList& list, NameBuffer& buffer) {
    list.deletePositions(storeSelection(list, buffer));
}

void copyEntries(const FileList& list, NameBuffer& buffer) {
    storeSelection(list, buffer);
}

void pasteEntries(FileList& list, const NameBuffer& buffer) {
    if (buffer.count() <= 0)
        return;
    // std::max turns a negative current position into 0.
    list.insertUnselected(std::max(list.current(), 0), buffer.names());
}

void deleteEntries(FileList& list) {
    list.deleteSelected();
}

} // namespace tobrik

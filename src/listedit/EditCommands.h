// Cut, copy, paste and delete of list entries through the name buffer, and when they are
// available.
#pragma once

#include "listedit/NameBuffer.h"
#include "platform/FileList.h"

namespace tobrik {

struct EditAvailability {
    bool cutCopyDelete = false; // some entry is selected
    bool paste = false;         // the buffer holds names
};

EditAvailability editAvailability(const FileList& list, const NameBuffer& buffer);

// Stores the selected entries' texts in list order. Past the buffer's capacity only the first
// kCapacity are kept, and only those are removed: a cut never drops a name it could not keep,
// and the selected entries it leaves stay selected.
void cutEntries(FileList& list, NameBuffer& buffer);
void copyEntries(const FileList& list, NameBuffer& buffer);
// Inserts the buffer's names at the current item (at 0 in an empty list), in buffer order; the
// first pasted name becomes current and nothing from there on stays selected.
void pasteEntries(FileList& list, const NameBuffer& buffer);
void deleteEntries(FileList& list);

} // namespace tobrik

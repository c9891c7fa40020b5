#pragma once

// Search folding's per-scalar results, shared by Text.cpp and the table that keeps them
// (TextFoldTable.cpp). Internal to Text.

#include <QString>

namespace TextFolding {

// Folds one scalar the long way and appends the result. Returns whether the appended text may
// compose with what stands before it (so the folded text needs NFC).
bool appendFoldedScalar(char32_t c, bool width, QString &out);

// One scalar folded: its units, unless there are more than four.
struct Entry {
    char16_t units[4];
    quint8 size;
    bool mayCompose;
    bool tooLong; // fold this scalar the long way
};

// The folding of `c` (with width variants folded when `width`), from a table computed as it is
// read; null for a scalar outside it. Any thread may call it.
const Entry *tableEntry(char32_t c, bool width);

} // namespace TextFolding

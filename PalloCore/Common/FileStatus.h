#pragma once

#include <QString>

// Where what a store holds stands against its file, the same for the records, the preferences and
// the moments: what the card above the panel's screens says, whether quitting now would lose
// changes, and what a start offers to merge. Each store keeps one and tells of each change of it.
struct FileStatus {
    enum class State {
        saved,     // what is changed here is in the file, or on its way there
        away,      // the file isn't there or can't be used: changes are kept until it is back
        unwritten, // a save failed (a full or read-only folder): changes are kept and tried again
        refused,   // the store takes no change (its file can't be read, or may not be written)
    };
    State state = State::saved;
    // Why the file doesn't hold what is here, in words for the user; empty while saved.
    QString problem;
    // Changes that no file holds, not even a recovery file: quitting now would lose them.
    bool unkept = false;
    // How many entries an earlier run kept in the recovery file (recoveryPath) because its file
    // could not take them, waiting for the user to merge them (the store's mergeRecovery()).
    int recovered = 0;
    QString recoveryPath;

    friend bool operator==(const FileStatus &, const FileStatus &) = default;
};

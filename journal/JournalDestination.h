#pragma once

#include <QString>

// What a journal keeps readings for, as its user names it: the text that
// decides which record the readings go to (never the password), the servers
// they may be stored on, and a description for the operator.
struct JournalDestination {
    QString record;
    // The servers of the list, in order ("a:3306,b:3306"), or how the
    // destination names its one server.
    QString servers;
    QString description;
};

// The journal's files in folder, named from the record through a digest, so
// no text typed can point the journal elsewhere.
struct JournalFiles {
    QString database;
    // A text journal an earlier version kept for the same record, taken in
    // once.
    QString text;

    static JournalFiles In(const QString& folder, const JournalDestination& destination);
};

// The journal folder: $VORLANE_JOURNAL_DIR when set, else the program's
// local application data folder.
[[nodiscard]] QString JournalDirectory();

#pragma once

#include "ServerConnection.h"

#include <QByteArray>
#include <QString>

// Where a destination's readings wait: one file per destination, named from
// everything that decides where a row goes (host or socket, port, database,
// table, user, option file), through a digest, so no text typed can point
// the journal elsewhere and two programs writing to different places never
// share a file.
struct JournalName {
    QString path;
    // Where an older version of the program kept the same readings; the
    // path itself when there was none.
    QString legacyPath;
    // The file's first line: what its name was made from, for the operator
    // who opens it.
    QByteArray header;

    static JournalName For(const QString& directory, const ConnectionParams& params);
};

// The journal folder: $VORLANE_JOURNAL_DIR when set, else the program's
// local application data folder.
[[nodiscard]] QString JournalDirectory();

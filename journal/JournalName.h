#pragma once

#include "ServerConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Where a record's readings wait: one file per record, named from what
// decides which record a row goes to (database, table, user, option file,
// and the socket or port the environment names), through a digest, so no
// text typed can point the journal elsewhere. Not from the host: the
// readings follow the record to whichever server of a list holds it, and
// two programs writing one record from one host share its file and its
// cycle lock.
struct JournalName {
    QString path;
    // Where older versions of the program kept the same readings: taken
    // over, once, by the first reading kept.
    QStringList olderPaths;
    // The file's first line: the record and its servers, for the operator
    // who opens it.
    QByteArray header;

    static JournalName For(const QString& directory, const ConnectionParams& params);
};

// The servers a reading kept for this destination is for, as the journal
// writes them: each server of the host list as its text, in the list's
// order; the host as given where it is no list; "=option-file" without a
// host, where the option file (or the library's default) names the server.
[[nodiscard]] QString ServersOf(const ConnectionParams& params);

// The journal folder: $VORLANE_JOURNAL_DIR when set, else the program's
// local application data folder.
[[nodiscard]] QString JournalDirectory();

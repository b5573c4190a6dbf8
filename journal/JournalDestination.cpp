/*
 * Derives a journal's two file paths from its record, finds the folder journals go in, and tells
 * whether two server lists overlap, keeping no state between calls.
 */
#include "JournalDestination.h"

#include "JournalEntry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>

JournalFiles JournalFiles::In(const QString& folder, const JournalDestination& destination)
{
    // Sixteen hex digits are the first 8 bytes of the hash; another length, hash or encoding would
    // give existing records new file names, and their journals would not be found.
    const QByteArray digest =
        QCryptographicHash::hash(destination.record.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    const QString stem = QDir(folder).filePath(QStringLiteral("journal-%1").arg(QString::fromLatin1(digest)));
    return {stem + QStringLiteral(".db"), stem + QStringLiteral(".txt")};
}

QString JournalDirectory()
{
    const QString chosen = qEnvironmentVariable("VORLANE_JOURNAL_DIR");
    return chosen.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) : chosen;
}

bool SharesAServer(const QString& servers, const QString& others)
{
    if (servers.isEmpty() || others.isEmpty() || servers == others)
        return true;
    const QStringList theirs = others.split(u',');
    const QStringList ours = servers.split(u',');
    // Whole items are compared, in whatever order: "a:3306,b:3306" and "b:3306,c:3306" share
    // b:3306.
    return std::ranges::any_of(ours, [&theirs](const QString& server) { return theirs.contains(server); });
}

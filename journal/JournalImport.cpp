// A text journal of the version before the database, taken in once.
//
// Its readings, its history and a row naming the file (its name, inode and
// size) go in in one transaction; the file is then renamed "….imported". A
// crash before the commit takes nothing; one after it, before the rename,
// finds the file named and only renames it: no reading is taken twice.
#include "JournalDatabase.h"
#include "PosixFile.h"
#include "TextJournal.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace {

// Its values as the text kept them: a mark's where it was sent, else its own.
bool InsertReading(JournalDatabase& database, const JournalEntry& entry)
{
    Statement& insert =
        database.Get("INSERT INTO reading (taken_date, taken_time, taken_utc, temperature, servers, "
                     "state, value_date, value_time, server_clock, held_on, held_start) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    // A reading whose INSERT was never settled has its sent values in the sending row alone; any
    // other keeps them in its own row, where a held reading's stored values belong.
    const bool sent = entry.sentAfterId.has_value();
    insert.Bind(1, entry.date).Bind(2, entry.time).BindOrNull(3, entry.takenUtc).Bind(4, entry.temperature);
    insert.Bind(5, entry.servers).Bind(6, QByteArray(entry.Held() ? "held" : "waiting"));
    insert.BindOrNull(7, sent ? QByteArray() : entry.sentDate)
        .BindOrNull(8, sent ? QByteArray() : entry.sentTime);
    insert.BindOrNull(9, sent ? QByteArray() : entry.sentServerClock).BindOrNull(10, entry.heldOn.toUtf8());
    // 0 is a real value here (the server could not say when it started), so only a reading that is
    // not held goes without one.
    insert.BindOrNull(11, entry.Held() ? std::optional(entry.heldServerStart) : std::nullopt);
    if (!insert.Run())
        return false;
    if (!sent)
        return true;
    Statement& mark =
        database.Get("INSERT INTO sending (number, after_id, utc, thread, server_start, value_date, "
                     "value_time, server_clock) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    // The text's own number is not carried over: the database gives a new one, which must be read
    // before another insert on this connection changes it.
    mark.Bind(1, sqlite3_last_insert_rowid(database.Handle())).BindOrNull(2, entry.sentAfterId);
    mark.BindOrNull(3, entry.sentUtc).BindOrNull(4, entry.sentOnThread).BindOrNull(5, entry.sentServerStart);
    mark.BindOrNull(6, entry.sentDate).BindOrNull(7, entry.sentTime).BindOrNull(8, entry.sentServerClock);
    return mark.Run();
}

bool InsertHistory(JournalDatabase& database, const WriteHistory& history)
{
    for (const auto& [server, utc] : history.left) {
        if (!database.Get("INSERT OR REPLACE INTO server_left (server, utc) VALUES (?1, ?2)")
                 .Bind(1, server)
                 .Bind(2, utc)
                 .Run())
            return false;
    }
    // No last server is a success with nothing to write. The key is 1 at each write, so a new last
    // write replaces the one before.
    return history.lastServer.isEmpty() ||
           database.Get("INSERT OR REPLACE INTO last_write (only, server, utc, gtid) VALUES (1, ?1, ?2, ?3)")
               .Bind(1, history.lastServer)
               .Bind(2, history.lastUtc)
               .BindOrNull(3, history.lastGtid)
               .Run();
}

// Name, inode and size must all match, so a different file put at the same name later is taken in
// as a new one.
bool AlreadyImported(JournalDatabase& database, const QString& name, const struct stat& status)
{
    Statement& known = database.Get("SELECT 1 FROM imported WHERE file = ?1 AND inode = ?2 AND size = ?3");
    known.Bind(1, name).Bind(2, static_cast<std::int64_t>(status.st_ino)).Bind(3, status.st_size);
    const bool found = known.Step() == SQLITE_ROW;
    // A SELECT stopped at its row is still running; this ends it before the transaction does.
    known.Reset();
    return found;
}

// The readings in one transaction, with the row that names the file.
bool Take(JournalDatabase& database, const QString& name, const struct stat& status,
          const TextJournal::Parsed& parsed)
{
    // Before Begin(), as durability changes between transactions only. The commit must be on disk
    // before the caller renames the file: were it lost to a power cut after that, the readings
    // would no longer be found at the old name.
    if (!database.SetDurable(true))
        return false;
    Transaction transaction = database.Begin(Transaction::Kind::Write);
    if (!transaction.Began())
        return false;
    // Asked inside the write transaction, so no other process can take the file in between this
    // answer and the inserts. It returns true without a commit, as nothing was written, and the
    // caller goes on to the rename.
    if (AlreadyImported(database, name, status))
        return true;
    for (const auto& [number, entry] : parsed.entries) {
        if (!InsertReading(database, entry))
            return false;
    }
    // A step that fails ends the chain before Commit(), so the history, the readings and the
    // file's row go in together or not at all.
    return InsertHistory(database, parsed.history) &&
           database
               .Get("INSERT INTO imported (file, inode, size, readings, imported_utc) VALUES (?1, ?2, ?3, "
                    "?4, ?5)")
               .Bind(1, name)
               .Bind(2, static_cast<std::int64_t>(status.st_ino))
               .Bind(3, status.st_size)
               .Bind(4, static_cast<std::int64_t>(parsed.entries.size()))
               .Bind(5, QDateTime::currentSecsSinceEpoch())
               .Run() &&
           transaction.Commit();
}

} // namespace

// The text returned tells of failure as well as success. Any failure before the commit leaves the
// file at its name, where a later call can try again.
QString ImportTextJournal(JournalDatabase& database, const QString& path)
{
    // Never through a link planted at its name.
    const Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    // errno is still the one open() set; a call put in between could change it. A link at the name
    // fails with another error and is reported below.
    if (!fd.valid() && errno == ENOENT)
        return {};
    // The status comes from the open descriptor, not the path, so the inode and size belong to the
    // very file that is read, even if its name passes to another meanwhile.
    const std::optional<QByteArray> text =
        fd.valid() && ::fstat(fd.get(), &status) == 0 ? ReadAll(fd.get()) : std::nullopt;
    if (!text)
        return QStringLiteral("cannot read the earlier journal %1: %2").arg(path, SystemError());
    const TextJournal::Parsed parsed = TextJournal::Parse(*text);
    if (parsed.format != TextJournal::kFormat)
        return QStringLiteral("%1 is a text journal of format %2, which this program does not take in; "
                              "left alone")
            .arg(path)
            .arg(parsed.format);
    // Locked only after the file is read and parsed, so that work does not hold up other users of
    // the connection; kept to the end, so SqliteError() tells of this import's own error.
    const std::lock_guard lock(database.Mutex());
    const QString name = QFileInfo(path).fileName();
    if (!Take(database, name, status, parsed))
        return QStringLiteral("cannot take in the earlier journal %1: %2")
            .arg(path, SqliteError(database.Handle()));
    const QString renamed = path + QStringLiteral(".imported");
    // The readings are committed by now: if this fails, the next call finds the file's row and
    // only renames it.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(renamed).constData()) != 0)
        return QStringLiteral("cannot rename %1 once taken in: %2").arg(path, SystemError());
    SyncFolder(QFileInfo(path).path());
    // Both names go in through one arg() call, so a % sign in a file name is not taken for a place
    // to fill.
    QString notice = QStringLiteral("%1 reading(s) taken in from the earlier journal %2, now %3")
                         .arg(parsed.entries.size())
                         .arg(name, QFileInfo(renamed).fileName());
    if (parsed.damagedLines > 0)
        notice += QStringLiteral("; %1 damaged line(s) skipped").arg(parsed.damagedLines);
    return notice;
}

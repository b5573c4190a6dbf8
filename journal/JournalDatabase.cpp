#include "JournalDatabase.h"

#include "WallClock.h"

#include "PosixFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

namespace {

// A few journals a process writes to; one no Journal uses is closed when
// more are opened.
constexpr std::size_t kKeptConnections = 8;

std::mutex& ConnectionsLock()
{
    static std::mutex lock;
    return lock;
}

std::map<QString, std::shared_ptr<JournalDatabase>>& Connections()
{
    static std::map<QString, std::shared_ptr<JournalDatabase>> connections;
    return connections;
}

void ForgetUnused()
{
    auto& connections = Connections();
    for (auto it = connections.begin(); it != connections.end() && connections.size() > kKeptConnections;)
        it = it->second.use_count() == 1 ? connections.erase(it) : std::next(it);
}

// A name SQLite opens beside the journal is a plain file of ours, or absent.
bool SafeCompanion(const QString& path, QString& error)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return errno == ENOENT;
    if (S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
        return true;
    error = QStringLiteral("cannot open %1: %2, not followed or used")
                .arg(path, S_ISLNK(status.st_mode) ? QStringLiteral("it is a symbolic link")
                                                   : QStringLiteral("it is not a file of this user's"));
    return false;
}

// Made owner-only before SQLite opens it: its -wal and -shm files take the
// database's mode.
bool CreateOwnerOnly(const QString& path, const QString& folder, QString& error)
{
    const Fd fd(::open(QFile::encodeName(path).constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() && errno != EEXIST) {
        error = QStringLiteral("cannot create %1: %2").arg(path, SystemError());
        return false;
    }
    if (fd.valid())
        SyncFolder(folder);
    return true;
}

} // namespace

bool JournalDatabase::PrepareFolder(const QString& folder, QString& error)
{
    const QByteArray name = QFile::encodeName(folder);
    // Only a folder made here is made owner-only; an existing one keeps its
    // mode.
    if (::mkdir(name.constData(), 0700) != 0 && errno == ENOENT &&
        QDir().mkpath(QFileInfo(folder).absolutePath()))
        (void)::mkdir(name.constData(), 0700);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        error = QStringLiteral("cannot create the folder %1").arg(folder);
        return false;
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = QStringLiteral("the folder %1 is not this user's alone to write: another user could replace "
                               "the journal's files there; choose a folder of this user's")
                    .arg(folder);
        return false;
    }
    return true;
}

std::shared_ptr<JournalDatabase> JournalDatabase::Of(const JournalFiles& files, const QString& description,
                                                     QString& error)
{
    const std::lock_guard lock(ConnectionsLock());
    std::shared_ptr<JournalDatabase>& kept = Connections()[files.database];
    if (kept && kept->StillAt(files.database))
        return kept;
    kept.reset();
    kept = Open(files, description, error);
    std::shared_ptr<JournalDatabase> opened = kept;
    if (!kept)
        Connections().erase(files.database);
    ForgetUnused();
    return opened;
}

bool JournalDatabase::StillAt(const QString& path) const
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && status.st_dev == m_device &&
           status.st_ino == m_inode;
}

std::shared_ptr<JournalDatabase> JournalDatabase::Open(const JournalFiles& files, const QString& description,
                                                       QString& error)
{
    const QString folder = QFileInfo(files.database).path();
    if (!PrepareFolder(folder, error))
        return nullptr;
    for (const QString& companion : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (!SafeCompanion(files.database + companion, error))
            return nullptr;
    }
    if (!SafeCompanion(files.database, error) || !CreateOwnerOnly(files.database, folder, error))
        return nullptr;
    auto database = std::make_shared<JournalDatabase>(Key{});
    if (!database->Connect(files.database, SQLITE_OPEN_READWRITE, error))
        return nullptr;
    // A new journal made by two processes at once: one waits for the
    // other's schema, as long as any transaction waits.
    Check check = database->Prepare(description, error);
    for (int waited = 0; check == Check::Failed && database->Busy() && waited < kBusyMilliseconds;
         waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        check = database->Prepare(description, error);
    }
    switch (check) {
    case Check::Sound: break;
    case Check::Damaged: {
        const QString why = error;
        if (!database->Recover(files, description, why, error))
            return nullptr;
        break;
    }
    case Check::Newer:
    case Check::Failed: return nullptr;
    }
    if (const QString imported = ImportTextJournal(*database, files.text); !imported.isEmpty())
        database->m_notices << imported;
    return database;
}

std::shared_ptr<JournalDatabase> JournalDatabase::OpenToRead(const QString& path, QString& error)
{
    auto database = std::make_shared<JournalDatabase>(Key{});
    if (!database->Connect(path, SQLITE_OPEN_READONLY, error))
        return nullptr;
    Statement& version = database->Get("PRAGMA user_version");
    const std::int64_t found = version.Valid() && version.Step() == SQLITE_ROW ? version.Integer(0) : -1;
    version.Reset();
    if (found != kVersion) {
        error = found < 0 ? QStringLiteral("cannot read %1: %2").arg(path, SqliteError(database->Handle()))
                          : QStringLiteral("%1 is in journal version %2; this program reads %3")
                                .arg(path)
                                .arg(found)
                                .arg(kVersion);
        return nullptr;
    }
    return database;
}

bool JournalDatabase::Connect(const QString& path, int flags, QString& error)
{
    m_statements.Clear();
    m_durable = -1;
    m_bootColumns = -1;
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                       flags | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    m_db.reset(db);
    if (opened != SQLITE_OK) {
        error = QStringLiteral("cannot open %1: %2")
                    .arg(path, db ? SqliteError(db) : QStringLiteral("no memory"));
        return false;
    }
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    sqlite3_extended_result_codes(db, 1);
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        error = QStringLiteral("cannot open %1: %2").arg(path, SystemError());
        return false;
    }
    m_device = status.st_dev;
    m_inode = status.st_ino;
    return true;
}

bool JournalDatabase::Busy() const
{
    const int code = sqlite3_errcode(m_db.get()) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

JournalDatabase::Check JournalDatabase::Failure(QString& error) const
{
    sqlite3* db = m_db.get();
    const int code = sqlite3_errcode(db) & 0xff;
    // What the file holds is damaged; anything else (a lock held too long,
    // a disk that fails) is no reason to move it aside.
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
        error = SqliteError(db);
        return Check::Damaged;
    }
    error = QStringLiteral("cannot open %1: %2")
                .arg(QFile::decodeName(sqlite3_db_filename(db, "main")), SqliteCause(db));
    return Check::Failed;
}

JournalDatabase::Check JournalDatabase::Prepare(const QString& description, QString& error)
{
    sqlite3* db = m_db.get();
    Statement& version = Get("PRAGMA user_version");
    if (!version.Valid() || version.Step() != SQLITE_ROW)
        return Failure(error);
    const std::int64_t found = version.Integer(0);
    version.Reset();
    // A newer program's rows may mean what this one cannot tell: left
    // alone, never written.
    if (found > kVersion) {
        error = QStringLiteral("the journal %1 is of a newer version (%2) than this program reads (%3); "
                               "left alone")
                    .arg(QFile::decodeName(sqlite3_db_filename(db, "main")))
                    .arg(found)
                    .arg(kVersion);
        return Check::Newer;
    }
    // Pages of 2 KiB (only a new file takes them): a reading kept or marked
    // writes a few hundred bytes, and each page it touches goes to the disk
    // whole; smaller ones make a year's backlog slower to mark and settle.
    // WAL: a reader never waits for a writer, and a commit is one append.
    if (!Execute(db, "PRAGMA page_size=2048") || !Execute(db, "PRAGMA journal_mode=WAL"))
        return Failure(error);
    Statement& check = Get("PRAGMA quick_check");
    if (!check.Valid() || check.Step() != SQLITE_ROW)
        return Failure(error);
    const QString verdict = check.Text(0);
    check.Reset();
    if (verdict != QStringLiteral("ok")) {
        error = verdict;
        return Check::Damaged;
    }
    if ((found == 0 && !CreateSchema(description)) || !AddBootColumns() || !AddReadingIndexes() ||
        !AddSealTables() || !AddAlarmTables())
        return Failure(error);
    return Check::Sound;
}

bool JournalDatabase::SetDurable(bool durable)
{
    if (m_durable == int(durable))
        return true;
    // FULL: the commit is on the disk before it returns, for the steps a
    // power cut must not undo (a reading kept, a send marked). NORMAL: a
    // power cut may undo the last commits, never tear one, for the steps
    // the next cycle repairs from what the table holds (a reading stored,
    // refused, held or settled).
    Statement& set = Get(durable ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    if (!set.Valid() || !set.Run())
        return false;
    m_durable = int(durable);
    return true;
}

QStringList JournalDatabase::TakeNotices() { return std::exchange(m_notices, {}); }

bool JournalDatabase::Recover(const JournalFiles& files, const QString& description, const QString& why,
                              QString& error)
{
    // Never over an earlier damaged file moved aside in the same second.
    QString aside = files.database + QStringLiteral(".damaged-") +
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = aside.section(u'~', 0, 0) + QStringLiteral("~%1").arg(n);
    const QByteArray path = QFile::encodeName(files.database);
    // One process moves it aside: another that found it damaged too finds
    // a new file at its name once it holds the lock.
    const Fd held(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    while (held.valid() && ::flock(held.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    m_db.reset();
    m_statements.Clear();
    struct stat status {};
    const bool stillOurs = held.valid() && ::fstat(held.get(), &status) == 0 && status.st_ino == m_inode &&
                           StillAt(files.database);
    if (stillOurs) {
        // Its -wal goes with it: what it holds is read with the file.
        for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
            const QByteArray from = QFile::encodeName(files.database + suffix);
            if (::rename(from.constData(), QFile::encodeName(aside + suffix).constData()) != 0 &&
                errno != ENOENT) {
                error =
                    QStringLiteral("cannot move %1 aside: %2").arg(files.database + suffix, SystemError());
                return false;
            }
        }
        ::unlink(QFile::encodeName(files.database + QStringLiteral("-shm")).constData());
        SyncFolder(QFileInfo(files.database).path());
    }
    const QString folder = QFileInfo(files.database).path();
    if (!CreateOwnerOnly(files.database, folder, error) ||
        !Connect(files.database, SQLITE_OPEN_READWRITE, error) || Prepare(description, error) != Check::Sound)
        return false;
    if (!stillOurs)
        return true;
    sqlite3* damaged = nullptr;
    // Read only: the damaged file stays as it was found, its -wal unapplied.
    sqlite3_open_v2(QFile::encodeName(aside).constData(), &damaged,
                    SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    const SqliteHandle from(damaged);
    const int salvaged = damaged != nullptr ? SalvageJournal(damaged, m_db.get()) : 0;
    m_notices << QStringLiteral("%1 was damaged (%2); moved aside to %3 at %4; %5 reading(s) taken from it")
                     .arg(files.database, why, QFileInfo(aside).fileName(),
                          DateTimeText(QDateTime::currentDateTime()))
                     .arg(salvaged);
    return true;
}

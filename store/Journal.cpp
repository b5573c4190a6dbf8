#include "Journal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Every journal file of the process is read and written under this lock.
std::mutex& FileLock()
{
    static std::mutex lock;
    return lock;
}

// Past this size (some 500 cycles) the settled readings are tidied away.
constexpr qint64 kTidyAfterBytes = 32 * 1024;

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A file descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray Encode(const QString& text) { return QUrl::toPercentEncoding(text); }
QString Decode(const QByteArray& field) { return QUrl::fromPercentEncoding(field); }

QByteArray ReadingLine(const JournalEntry& entry)
{
    return "R " + QByteArray::number(entry.number) + ' ' + entry.date.toLatin1() + ' ' +
           entry.time.toLatin1() + ' ' + Encode(entry.temperature) + '\n';
}

QByteArray SendingLine(std::int64_t number, std::uint64_t afterId)
{
    return "S " + QByteArray::number(number) + ' ' + QByteArray::number(afterId) + '\n';
}

// Two digits at position at, as a number; -1 if they are not digits.
int TwoDigits(const QByteArray& field, int at)
{
    const auto digit = [&field](int i) { return field[i] >= '0' && field[i] <= '9' ? field[i] - '0' : -100; };
    const int value = digit(at) * 10 + digit(at + 1);
    return value < 0 ? -1 : value;
}

// yyyy-MM-dd, checked by hand: a journal of a year is read at every cycle.
bool IsDate(const QByteArray& field)
{
    return field.size() == 10 && field[4] == '-' && field[7] == '-' && TwoDigits(field, 0) >= 0 &&
           TwoDigits(field, 2) >= 0 &&
           QDate(field.left(4).toInt(), TwoDigits(field, 5), TwoDigits(field, 8)).isValid();
}

bool IsTime(const QByteArray& field)
{
    return field.size() == 8 && field[2] == ':' && field[5] == ':' && TwoDigits(field, 0) >= 0 &&
           TwoDigits(field, 0) < 24 && TwoDigits(field, 3) >= 0 && TwoDigits(field, 3) < 60 &&
           TwoDigits(field, 6) >= 0 && TwoDigits(field, 6) < 60;
}

} // namespace

QString JournalDirectory()
{
    const QString chosen = qEnvironmentVariable("VORLANE_JOURNAL_DIR");
    return chosen.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) : chosen;
}

Journal::Journal(const QString& directory, const QString& host, const QString& database)
    : m_directory(directory)
{
    // The host and database come from the operator; the file name is made
    // from their digest so no text typed can point the journal elsewhere.
    const QByteArray server = host.toUtf8() + '\n' + database.toUtf8();
    const QByteArray digest = QCryptographicHash::hash(server, QCryptographicHash::Sha256).toHex().left(16);
    m_path = QDir(directory).filePath(QStringLiteral("journal-%1.txt").arg(QString::fromLatin1(digest)));
    m_header = "# readings waiting for " + Encode(host) + ' ' + Encode(database) + '\n';
}

bool Journal::EnsureDirectory()
{
    if (QDir().mkpath(m_directory)) {
        ::chmod(QFile::encodeName(m_directory).constData(), 0700);
        return true;
    }
    m_error = QStringLiteral("cannot create the folder %1").arg(m_directory);
    return false;
}

bool Journal::AppendLine(const QByteArray& line, bool flushToDisk)
{
    const QByteArray path = QFile::encodeName(m_path);
    Fd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC));
    const bool firstLine = !fd.valid() && errno == ENOENT;
    if (firstLine) {
        if (!EnsureDirectory())
            return false;
        fd.reset(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    }
    if (!fd.valid() || !WriteAll(fd.get(), firstLine ? m_header + line : line) ||
        (flushToDisk && ::fsync(fd.get()) != 0)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, SystemError());
        return false;
    }
    // A new file's name must survive a power cut as well as its line.
    if (firstLine && flushToDisk)
        SyncFolder();
    return true;
}

void Journal::SyncFolder() const
{
    const Fd folder(::open(QFile::encodeName(m_directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid())
        ::fsync(folder.get());
}

std::optional<JournalContents> Journal::LoadLocked()
{
    QFile file(m_path);
    JournalContents contents;
    if (!file.exists())
        return contents;
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString());
        return std::nullopt;
    }
    const QByteArray text = file.readAll();
    QList<QByteArray> lines = text.split('\n');
    // What follows the last line feed is a line the writer never finished.
    if (!lines.last().isEmpty())
        ++contents.damagedLines;
    lines.removeLast();

    std::map<std::int64_t, JournalEntry> entries;
    for (const QByteArray& line : lines) {
        if (line.startsWith('#'))
            continue;
        const QList<QByteArray> f = line.split(' ');
        bool numberOk = false;
        const std::int64_t number = f.size() >= 2 ? f[1].toLongLong(&numberOk) : 0;
        const auto known = entries.find(number);
        bool good = numberOk && number > 0;
        if (good && f[0] == "R" && f.size() == 5 && IsDate(f[2]) && IsTime(f[3]) && known == entries.end()) {
            entries[number] = {
                number, QString::fromLatin1(f[2]), QString::fromLatin1(f[3]), Decode(f[4]), {}};
        } else if (good && f[0] == "S" && f.size() == 3) {
            bool idOk = false;
            const std::uint64_t id = f[2].toULongLong(&idOk);
            // A reading sent again keeps the bound of its first unanswered
            // INSERT: that row, if it exists, lies above it.
            if (idOk && known != entries.end() && !known->second.sentAfterId)
                known->second.sentAfterId = id;
            good = idOk;
        } else if (good && f[0] == "F" && f.size() == 2) {
            if (known != entries.end())
                known->second.sentAfterId.reset();
        } else if (good && f[0] == "D" && f.size() == 2) {
            if (known != entries.end())
                entries.erase(known);
        } else {
            good = false;
        }
        if (!good)
            ++contents.damagedLines;
        else
            contents.lastNumber = std::max(contents.lastNumber, number);
    }
    contents.pending.reserve(entries.size());
    for (auto& [number, entry] : entries)
        contents.pending.push_back(std::move(entry));
    return contents;
}

bool Journal::RewriteLocked(const std::vector<JournalEntry>& pending)
{
    if (pending.empty()) {
        if (::unlink(QFile::encodeName(m_path).constData()) == 0 || errno == ENOENT)
            return true;
        m_error = QStringLiteral("cannot remove %1: %2").arg(m_path, SystemError());
        return false;
    }
    QByteArray text = m_header;
    for (const JournalEntry& entry : pending) {
        text += ReadingLine(entry);
        if (entry.sentAfterId)
            text += SendingLine(entry.number, *entry.sentAfterId);
    }
    // Written beside the journal, then put in its place in one step, so a
    // power cut leaves either the old file or the new one.
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray fresh = path + ".new";
    {
        Fd fd(::open(fresh.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd.valid() || !WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
            m_error = QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(fresh), SystemError());
            ::unlink(fresh.constData());
            return false;
        }
    }
    if (::rename(fresh.constData(), path.constData()) != 0) {
        m_error = QStringLiteral("cannot replace %1: %2").arg(m_path, SystemError());
        ::unlink(fresh.constData());
        return false;
    }
    SyncFolder();
    return true;
}

Journal::KeepOutcome Journal::Keep(const Reading& reading)
{
    const std::lock_guard lock(FileLock());
    KeepOutcome outcome;
    std::optional<JournalContents> contents = LoadLocked();
    if (!contents)
        return outcome;
    outcome.damagedLines = contents->damagedLines;
    outcome.waitingBefore = contents->pending.size();
    const JournalEntry entry{contents->lastNumber + 1,
                             reading.taken.toString(QStringLiteral("yyyy-MM-dd")),
                             reading.taken.toString(QStringLiteral("HH:mm:ss")),
                             reading.temperature,
                             {}};
    // A damaged tail is tidied away first: a line appended behind a torn
    // one would be torn with it.
    if (contents->pending.size() >= kCapacity || contents->damagedLines > 0) {
        auto& pending = contents->pending;
        if (pending.size() >= kCapacity) {
            const auto excess = static_cast<std::ptrdiff_t>(pending.size() - kCapacity + 1);
            pending.erase(pending.begin(), pending.begin() + excess);
            outcome.droppedOldest = static_cast<int>(excess);
        }
        pending.push_back(entry);
        if (RewriteLocked(pending))
            outcome.number = entry.number;
        return outcome;
    }
    if (AppendLine(ReadingLine(entry), true))
        outcome.number = entry.number;
    return outcome;
}

std::optional<JournalContents> Journal::Load()
{
    const std::lock_guard lock(FileLock());
    return LoadLocked();
}

// The marks need not reach the disk before the statement goes out: they
// only have to outlive the process, which the page cache does. A power cut
// can at worst send one reading twice, which the server's own MyISAM
// tables would not survive cleanly either.
bool Journal::MarkSending(std::int64_t number, std::uint64_t afterId)
{
    const std::lock_guard lock(FileLock());
    return AppendLine(SendingLine(number, afterId), false);
}

bool Journal::MarkRefused(std::int64_t number)
{
    const std::lock_guard lock(FileLock());
    return AppendLine("F " + QByteArray::number(number) + '\n', false);
}

bool Journal::MarkStored(std::int64_t number)
{
    const std::lock_guard lock(FileLock());
    return AppendLine("D " + QByteArray::number(number) + '\n', false);
}

bool Journal::Tidy()
{
    const std::lock_guard lock(FileLock());
    if (QFileInfo(m_path).size() < kTidyAfterBytes)
        return true;
    const std::optional<JournalContents> contents = LoadLocked();
    return contents && RewriteLocked(contents->pending);
}

// Readings of a journal of an older naming, taken over into this one, once.
//
// The older file is first moved aside, under its own lock, to a name no
// version looks for (".taken-over"); its readings are then appended here,
// behind a comment naming that file; then it is moved aside again
// (".taken-over.done") and removed. Whatever step a crash or a failed
// removal stops at, the next pass finishes it without taking a reading
// twice: a ".taken-over" file whose comment is already here is only moved
// on.
#include "Journal.h"

#include "JournalFileGuard.h"
#include "JournalFileState.h"
#include "PosixFile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

using namespace JournalLines;

namespace {

const QString kTakenOver = QStringLiteral(".taken-over");
const QString kDone = QStringLiteral(".taken-over.done");

// The older program's own lock on its file, held while the file is moved
// aside: a cycle of that program still running finishes its write first.
class OlderLock {
public:
    // Without a lock file, no program has used the older file this way.
    explicit OlderLock(const QString& older)
        : m_fd(::open(QFile::encodeName(older + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CLOEXEC | O_NOFOLLOW))
    {
        while (m_fd.valid() && ::flock(m_fd.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
    }

private:
    Fd m_fd;
};

bool Moved(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The comment that says this file's readings are here: by its name and its
// inode, which no later file under that name shares while it exists.
QByteArray TakeoverLine(const QString& takenOver)
{
    struct stat status {};
    if (::stat(QFile::encodeName(takenOver).constData(), &status) != 0)
        return {};
    return "# taken over " + QFile::encodeName(QFileInfo(takenOver).fileName()) + ' ' +
           QByteArray::number(static_cast<qulonglong>(status.st_ino)) + '\n';
}

} // namespace

bool Journal::AlreadyTakenOver(const QByteArray& line) const
{
    const Fd fd(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    const std::optional<QByteArray> text = fd.valid() ? ReadAll(fd.get()) : std::nullopt;
    return text && text->contains(line);
}

int Journal::TakeOverOlderLocked(std::vector<JournalEntry>& pending, std::int64_t& lastNumber)
{
    if (m_state->olderLookedFor)
        return 0;
    const std::size_t before = pending.size();
    bool allGone = true;
    for (const QString& older : m_olderPaths) {
        if (older == m_path)
            continue;
        const QString takenOver = older + kTakenOver;
        const QString done = older + kDone;
        if (QFileInfo::exists(older)) {
            const OlderLock lock(older);
            if (!Moved(older, takenOver)) {
                allGone = false;
                continue;
            }
            SyncFolder(m_directory);
        }
        if (QFileInfo::exists(takenOver)) {
            allGone = false;
            if (!TakeOver(takenOver, pending, lastNumber) || !Moved(takenOver, done))
                continue;
            SyncFolder(m_directory);
        }
        // A removal that fails leaves a file no version reads.
        if (QFileInfo::exists(done) && ::unlink(QFile::encodeName(done).constData()) != 0)
            allGone = false;
    }
    m_state->olderLookedFor = allGone;
    return static_cast<int>(pending.size() - before);
}

bool Journal::TakeOver(const QString& takenOver, std::vector<JournalEntry>& pending, std::int64_t& lastNumber)
{
    const QByteArray line = TakeoverLine(takenOver);
    if (line.isEmpty())
        return false;
    if (AlreadyTakenOver(line))
        return true;
    std::optional<JournalContents> contents = LoadLocked(takenOver);
    if (!contents)
        return false;
    // Numbered after what is here, which a running cycle may be sending:
    // their numbers stay. Replays go by the time taken, not the number.
    const std::size_t first = pending.size();
    const std::int64_t numberedFrom = lastNumber;
    QByteArray lines = line;
    for (JournalEntry& entry : contents->pending) {
        entry.number = ++lastNumber;
        lines += EntryLines(entry);
        pending.push_back(std::move(entry));
    }
    // The comment and the readings in one write, flushed: both or neither.
    if (!AppendLine(lines, true)) {
        pending.resize(first);
        lastNumber = numberedFrom;
        return false;
    }
    return true;
}

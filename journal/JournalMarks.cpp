// The marks that follow a reading from its send to its settlement.
#include "Journal.h"

#include "JournalFileGuard.h"
#include "JournalFileState.h"
#include "PosixFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

using namespace JournalLines;

// The S mark reaches the disk before its INSERT goes out: after a power cut
// it is what keeps the reading from being sent again as a plain INSERT. The
// other marks need only outlive the process: a lost D leaves the S, so the
// reading is settled by a statement that cannot store it twice.
bool Journal::MarkSending(std::int64_t number, std::uint64_t afterId, std::uint64_t thread)
{
    JournalEntry mark;
    mark.number = number;
    mark.sentAfterId = afterId;
    mark.sentUtc = QDateTime::currentSecsSinceEpoch();
    mark.sentOnThread = thread;
    return MarkSending(std::span(&mark, 1));
}

Journal::FirstSend Journal::MarkSendingFirst(const JournalEntry& mark, const Reading& reading)
{
    const FileGuard guard(*this);
    if (!guard.Held())
        return FirstSend::Failed;
    // Nobody has changed the file since this object last wrote to it, and
    // did so whole: the reading waits as it kept it. A year's backlog is not
    // read again for it.
    if (m_mine == Written())
        return AppendLine(SendingLine(mark), true) ? FirstSend::Marked : FirstSend::Failed;
    const std::optional<JournalContents> contents = LoadLocked(m_path);
    if (!contents)
        return FirstSend::Failed;
    const auto entry = std::find_if(contents->pending.begin(), contents->pending.end(),
                                    [&mark](const JournalEntry& e) { return e.number == mark.number; });
    // Once all was settled the numbering starts again: another reading
    // may wait under this one's number by now.
    if (entry == contents->pending.end() || entry->temperature != reading.temperature ||
        entry->takenUtc != reading.taken.toSecsSinceEpoch())
        return FirstSend::SettledElsewhere;
    if (entry->sentAfterId)
        return FirstSend::SentElsewhere;
    return AppendLine(SendingLine(mark), true) ? FirstSend::Marked : FirstSend::Failed;
}

bool Journal::MarkSending(std::span<const JournalEntry> marks)
{
    QByteArray lines;
    for (const JournalEntry& mark : marks)
        lines += SendingLine(mark);
    const FileGuard guard(*this);
    return guard.Held() && AppendLine(lines, true);
}

bool Journal::MarkStored(std::span<const std::int64_t> numbers)
{
    QByteArray lines;
    for (const std::int64_t number : numbers)
        lines += "D " + QByteArray::number(number) + '\n';
    const FileGuard guard(*this);
    return guard.Held() && (CutBackLocked(numbers) || AppendLine(lines, false));
}

bool Journal::MarkStored(std::span<const JournalEntry> stored, const QString& server,
                         std::int64_t serverStart)
{
    const qint64 heldSince = QDateTime::currentSecsSinceEpoch() - m_hold.count();
    QByteArray lines;
    std::vector<std::int64_t> numbers;
    bool holding = false;
    for (const JournalEntry& entry : stored) {
        numbers.push_back(entry.number);
        const bool valued = !entry.sentDate.isEmpty() || !entry.sentServerClock.isEmpty();
        if (m_hold.count() > 0 && valued && entry.takenUtc.value_or(0) >= heldSince) {
            JournalEntry held = entry;
            held.heldOn = server;
            held.heldServerStart = serverStart;
            lines += HeldLine(held);
            holding = true;
        } else {
            lines += "D " + QByteArray::number(entry.number) + '\n';
        }
    }
    const FileGuard guard(*this);
    return guard.Held() && ((!holding && CutBackLocked(numbers)) || AppendLine(lines, false));
}

bool Journal::SettleHeld(std::span<const JournalEntry> waitAgain, std::span<const std::int64_t> letGo,
                         const QString& server, std::int64_t serverStart)
{
    QByteArray lines;
    for (const JournalEntry& entry : waitAgain)
        lines += WaitAgainLine(entry);
    for (const std::int64_t number : letGo)
        lines += "D " + QByteArray::number(number) + '\n';
    lines += TieLine(server, serverStart);
    // Not flushed: lost, the held readings are looked for again; and those
    // that wait again are flushed with the mark their INSERT is sent under.
    const FileGuard guard(*this);
    return guard.Held() && AppendLine(lines, false);
}

bool Journal::NoteWrite(const QString& server, const QByteArray& gtid)
{
    const FileGuard guard(*this);
    return guard.Held() && AppendLine(WriteLine(server, QDateTime::currentSecsSinceEpoch(), gtid), false);
}

bool Journal::MarkRefused(std::int64_t number)
{
    const FileGuard guard(*this);
    return guard.Held() && AppendLine("F " + QByteArray::number(number) + '\n', false);
}

bool Journal::MarkStored(std::int64_t number) { return MarkStored(std::span(&number, 1)); }

bool Journal::SetAside(const JournalEntry& entry, const QString& why)
{
    const FileGuard guard(*this);
    if (!guard.Held())
        return false;
    // Kept for the operator first, then settled: a crash between the two
    // keeps it twice, never loses it.
    const QByteArray line = entry.date.toLatin1() + ' ' + entry.time.toLatin1() + ' ' +
                            Encode(entry.temperature) + ' ' + Encode(why) + '\n';
    const QByteArray path = QFile::encodeName(SetAsidePath());
    const Fd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid() || !WriteAll(fd.get(), line) || ::fsync(fd.get()) != 0) {
        m_error = QStringLiteral("cannot write %1: %2").arg(SetAsidePath(), SystemError());
        return false;
    }
    return AppendLine("X " + QByteArray::number(entry.number) + '\n', true);
}

#include "ReadingDelivery.h"

#include "RecordTable.h"
#include "ReplicationPosition.h"
#include "ServerProbe.h"

#include <mysqld_error.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace {

// yyyy-MM-dd and HH:mm:ss of a wall clock given as time since the epoch. A
// year's backlog makes this call a hundred thousand times: plain
// arithmetic, no time zone.
std::pair<QByteArray, QByteArray> DateAndTime(std::chrono::milliseconds wallClock)
{
    using namespace std::chrono;
    const sys_seconds at{floor<seconds>(wallClock)};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss time{at - day};
    std::array<char, 16> dayText{};
    std::array<char, 16> timeText{};
    const int dayLength =
        std::snprintf(dayText.data(), dayText.size(), "%04d-%02u-%02u", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    const int timeLength = std::snprintf(
        timeText.data(), timeText.size(), "%02d:%02d:%02d", static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return {QByteArray(dayText.data(), dayLength), QByteArray(timeText.data(), timeLength)};
}

} // namespace

ReadingDelivery::ReadingDelivery(IActivityList& list, StatementRunner& runner,
                                 const QString& journalDirectory, const ConnectionParams& params,
                                 const ServerCancel* cancel)
    : m_list(list)
    , m_runner(runner)
    , m_table(params.table)
    , m_cancel(cancel)
{
    if (!journalDirectory.isEmpty())
        m_journal.emplace(journalDirectory, JournalDestinationOf(params));
}

void ReadingDelivery::Keep(const Reading* reading, const std::function<void()>& beforeFlush)
{
    if (!m_journal)
        return;
    if (reading != nullptr) {
        const Journal::KeepOutcome kept = m_journal->Keep(*reading, beforeFlush);
        for (const QString& notice : kept.notices)
            AppendHeading(m_list, QStringLiteral("Journal: %1").arg(notice));
        if (kept.droppedOldest > 0)
            AppendHeading(
                m_list,
                QStringLiteral("Journal full: the %1 oldest reading(s) dropped").arg(kept.droppedOldest));
        if (!kept.number)
            AppendHeading(m_list, QStringLiteral("Journal: %1; this reading is kept only if the server "
                                                 "stores it now")
                                      .arg(m_journal->Error()));
        m_own = kept.number;
        m_waitingBefore = kept.waitingBefore;
    }
    // Without a reading kept, the count of those waiting is read.
    if (!m_own) {
        if (const std::optional<JournalContents> contents = m_journal->Load())
            m_waitingBefore = static_cast<std::size_t>(std::ranges::count_if(
                contents->pending, [this](const JournalEntry& e) { return ForThisList(e); }));
    }
}

bool ReadingDelivery::Lock(QString& error)
{
    if (!m_journal)
        return true;
    // Settling a reading in doubt rests on its statement ending on the
    // server before the client stops waiting for it.
    if (!m_runner.LimitWrites()) {
        error = QStringLiteral("%1; the readings wait for the next cycle").arg(m_runner.ErrorText());
        AppendHeading(m_list, error);
        return false;
    }
    // Another program sending the same journal's readings: wait until it
    // has done, so no reading goes out twice.
    // Held once for the whole cycle, whichever servers of the list it tries.
    if (!m_lock)
        m_lock = m_journal->LockForCycle([this] { return !Cancelled(); });
    // Unlocked, another program's cycle could send the same readings: they
    // wait for a cycle that can lock, and so does this one's if the journal
    // kept it. One the journal could not keep goes to the server as it is.
    if (m_lock || !m_own)
        return true;
    error = Cancelled()
                ? QStringLiteral("Cancelled while another program's cycle sent readings")
                : QStringLiteral("Journal: %1; the readings wait for the next cycle").arg(m_journal->Error());
    AppendHeading(m_list, error);
    return false;
}

ReadingDelivery::Sent ReadingDelivery::SendOwn(const Reading& reading, const QByteArray& statement)
{
    m_ownMark = {};
    m_ownMark.number = m_own.value_or(0);
    m_ownMark.takenUtc = reading.taken.toSecsSinceEpoch();
    const Sent sent = SendRecorded(m_own ? &m_ownMark : nullptr, statement, &reading);
    m_ownStored = sent == Sent::Stored && m_journal && m_own;
    return sent;
}

void ReadingDelivery::ConfirmOwn()
{
    // Held by the server's clock as the bound read it: its CURTIME() is a
    // moment after.
    if (m_ownStored)
        m_journal->MarkStored(std::span(&m_ownMark, 1), m_server, m_serverStart);
}

void ReadingDelivery::Wrote()
{
    m_wrote = true;
    m_lastGtid = TrackedGtid(m_DbHandle);
}

void ReadingDelivery::Detach()
{
    // Only a list has servers to leave; one server's record keeps no history.
    if (std::exchange(m_wrote, false) && m_journal && m_journal->Servers().contains(u',') &&
        !m_journal->NoteWrite(m_server, m_lastGtid))
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(m_journal->Error()));
    m_DbHandle = nullptr;
}

QString ReadingDelivery::WhyLeftBehind(MYSQL* DbHandle, const QString& server, bool galera)
{
    if (!m_journal || galera)
        return {};
    const std::optional<WriteHistory> history = m_journal->History();
    if (!history)
        return {};
    const auto left = history->left.find(server);
    if (left == history->left.end() || history->lastGtid.isEmpty())
        return {};
    if (HoldsWrite(DbHandle, history->lastGtid).value_or(true))
        return {};
    return QStringLiteral("a former server that lacks the last write (GTID %1); left on %2")
        .arg(QString::fromLatin1(history->lastGtid),
             QDateTime::fromSecsSinceEpoch(left->second).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

bool ReadingDelivery::Stored(std::span<const JournalEntry> stored, CycleOutcome& outcome)
{
    if (stored.empty())
        return true;
    if (!m_journal->MarkStored(stored, m_server, m_serverStart))
        return Hold(QStringLiteral("Journal: %1; the readings stored are settled by the next cycle")
                        .arg(m_journal->Error()));
    outcome.replayed += static_cast<int>(stored.size());
    outcome.restored += static_cast<int>(std::ranges::count_if(stored, [this](const JournalEntry& entry) {
        return std::ranges::find(m_restoring, entry.number) != m_restoring.end();
    }));
    return true;
}

void ReadingDelivery::Finish(CycleOutcome& outcome)
{
    m_lock.reset();
    if (m_journal && !m_journal->Tidy())
        AppendHeading(m_list, QStringLiteral("Journal: %1").arg(m_journal->Error()));
    const bool own = m_own.has_value();
    const auto waiting = static_cast<int>(m_waitingBefore) + (own ? 1 : 0) - outcome.replayed -
                         outcome.setAside - (outcome.OwnStored() && own ? 1 : 0);
    outcome.waiting = std::max(waiting, 0);
    // Counted as the cycle left the file: known to the process, not read again.
    if (const std::optional<Journal::HeldTies> ties = m_journal ? m_journal->Ties() : std::nullopt)
        outcome.held = static_cast<int>(ties->count);
}

void ReadingDelivery::FixValues(JournalEntry& entry) const
{
    if (!entry.sentDate.isEmpty())
        return;
    // The record keeps the server's clock: a reading whose instant is known
    // carries the server's date and time of that instant (its clock now,
    // less the reading's age), whatever the server's time zone and however
    // far off the client's clock. One kept before instants were written has
    // only the client's.
    if (entry.takenUtc && m_serverClock) {
        // Aimed at the middle of the second it was taken, so the time the
        // clock's answer took cannot move it to the next or the previous.
        const auto [date, time] = ServerWallClock(*entry.takenUtc * 1000 + 500);
        entry.sentDate = date;
        entry.sentTime = time;
        return;
    }
    entry.sentDate = entry.date.toLatin1();
    entry.sentTime = entry.time.toLatin1();
}

std::pair<QByteArray, QByteArray> ReadingDelivery::ServerWallClock(qint64 clientMs) const
{
    const auto& [serverNow, clientNow] = *m_serverClock;
    return DateAndTime(std::chrono::milliseconds(serverNow.toMSecsSinceEpoch() - (clientNow - clientMs)));
}

QByteArray ReadingDelivery::Values(const JournalEntry& entry) const
{
    // Date and time hold digits and separators alone, as the journal checks
    // them when it reads them: nothing to escape.
    return "NULL,'" + entry.sentDate + "','" + entry.sentTime + "'," + m_runner.Quoted(entry.temperature);
}

bool ReadingDelivery::ReadServerClock()
{
    const QByteArray query = "SELECT NOW(3)";
    if (!Query(m_DbHandle, query))
        return false;
    const MySqlResult result(mysql_store_result(m_DbHandle));
    const MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
    if (row == nullptr || row[0] == nullptr)
        return false;
    // A plain date and time: no time zone of the client's may shift it.
    QDateTime serverNow =
        QDateTime::fromString(QString::fromLatin1(row[0]), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    serverNow.setTimeSpec(Qt::UTC);
    if (!serverNow.isValid())
        return false;
    m_serverClock.emplace(serverNow, QDateTime::currentMSecsSinceEpoch());
    return true;
}

std::optional<ReadingDelivery::Bound> ReadingDelivery::HighestId()
{
    const QByteArray clocks = ", NOW(), " + ServerStartExpression(m_DbHandle);
    const auto ask = [this](const QByteArray& query) -> std::optional<Bound> {
        const auto row = FirstRow(m_DbHandle, query);
        if (!row || row->size() < 3 || row->at(1).isEmpty())
            return std::nullopt;
        bool known = false;
        const qint64 start = row->at(2).toLongLong(&known);
        return Bound{row->at(0).toULongLong(), row->at(1), known ? std::optional(start) : std::nullopt,
                     std::chrono::steady_clock::now()};
    };
    std::optional<Bound> bound = ask(ForTable("SELECT MAX(ID)" + clocks + " FROM web_temperature1", m_table));
    // No table yet: every row to come lies above 0.
    if (!bound && mysql_errno(m_DbHandle) == ER_NO_SUCH_TABLE)
        bound = ask("SELECT 0" + clocks);
    if (bound)
        m_serverStart = bound->serverStart.value_or(0);
    return bound;
}

std::optional<ReadingDelivery::Bound> ReadingDelivery::BoundForSending()
{
    // Read just before, by the look at the held readings: the same query,
    // not asked twice. Any row sent after it still lies above its ID, and
    // the statement's stamp counts from when it was read.
    constexpr auto kFresh = std::chrono::milliseconds(500);
    if (std::optional<Bound> bound = std::exchange(m_bound, std::nullopt);
        bound && std::chrono::steady_clock::now() - bound->readAt < kFresh)
        return bound;
    return HighestId();
}

ReadingDelivery::SendStamp ReadingDelivery::Stamp(const Bound& bound) const
{
    return {bound, QDateTime::currentSecsSinceEpoch(), mysql_thread_id(m_DbHandle), bound.readAt};
}

void ReadingDelivery::SendStamp::On(JournalEntry& mark) const
{
    mark.sentAfterId = bound.id;
    mark.sentUtc = utc;
    mark.sentOnThread = thread;
    mark.sentServerStart = bound.serverStart;
    // Only where the server's clock dates the row.
    mark.sentServerClock = mark.sentDate.isEmpty() ? bound.serverClock : QByteArray();
}

bool ReadingDelivery::StillInTime(const SendStamp& stamp)
{
    const auto marking = std::chrono::steady_clock::now() - stamp.at;
    if (marking <= kSendMargin)
        return true;
    m_held = QStringLiteral("Journal: marking took %1 ms, past the %2 s a statement may start after its "
                            "stamp; nothing is sent, and the readings marked wait for the next cycle")
                 .arg(std::chrono::duration_cast<std::chrono::milliseconds>(marking).count())
                 .arg(kSendMargin.count());
    AppendHeading(m_list, m_held);
    return false;
}

ReadingDelivery::Sent ReadingDelivery::SendRecorded(JournalEntry* mark, const QByteArray& statement,
                                                    const Reading* keptBeforeLock)
{
    if (!m_journal || mark == nullptr)
        return m_runner.RunWrite(statement) ? Sent::Stored : Sent::Failed;
    // The mark that makes a repeat detectable is on disk before the INSERT
    // goes out, or the INSERT does not go out: the reading waits.
    const std::optional<Bound> highest = BoundForSending();
    if (!highest) {
        Hold(QStringLiteral("%1; the reading waits for the next cycle").arg(m_runner.ErrorText()));
        return Sent::NotSent;
    }
    const SendStamp stamp = Stamp(*highest);
    stamp.On(*mark);
    const Journal::FirstSend marked =
        keptBeforeLock != nullptr ? m_journal->MarkSendingFirst(*mark, *keptBeforeLock)
                                  : (m_journal->MarkSending(std::span(mark, 1)) ? Journal::FirstSend::Marked
                                                                                : Journal::FirstSend::Failed);
    switch (marked) {
    case Journal::FirstSend::Marked: break;
    case Journal::FirstSend::Failed:
        Hold(QStringLiteral("Journal: %1; the reading waits for the next cycle").arg(m_journal->Error()));
        return Sent::NotSent;
    case Journal::FirstSend::SentElsewhere:
        Hold(QStringLiteral("Journal: another program's cycle sent this reading and its answer was lost; "
                            "the next cycle settles it"));
        return Sent::SentElsewhere;
    case Journal::FirstSend::SettledElsewhere:
        AppendHeading(m_list, QStringLiteral("Journal: another program's cycle has stored this reading"));
        return Sent::SettledElsewhere;
    }
    if (!StillInTime(stamp))
        return Sent::NotSent;
    // Its D mark is the caller's to write.
    if (m_runner.RunWrite(statement)) {
        Wrote();
        return Sent::Stored;
    }
    // Ended by the server's limit: the table is held (a backup, a lock);
    // the mark settles it once it is free, and nothing more is sent now.
    if (m_runner.LastFailureWasTimeLimit())
        m_held = m_runner.ErrorText();
    // Its answer lost: in doubt, and nothing goes in above it.
    if (!m_runner.LastFailureWasRefusal() && m_held.isEmpty())
        m_held = QStringLiteral("%1; the reading sent is in doubt, settled by the next cycle")
                     .arg(m_runner.ErrorText());
    if (!m_runner.LastFailureWasRefusal() || m_runner.LastFailureWasTimeLimit())
        return Sent::Failed;
    m_journal->MarkRefused(mark->number);
    return m_runner.LastFailureWasValueRefusal() ? Sent::ValueRefused : Sent::Failed;
}

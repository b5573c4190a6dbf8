// The marks that follow a reading from its send to its settlement.
//
// The send mark reaches the disk before its INSERT goes out: after a power
// cut it is what keeps the reading from being sent again as a plain INSERT.
// The other marks need only outlive the process: a settlement a power cut
// undoes leaves the send mark, so the reading is settled again by a
// statement that cannot store it twice; a held reading whose mark is lost
// is looked for again.
#include "Journal.h"

#include "JournalDatabase.h"

#include <QDateTime>

#include <utility>

namespace {

// Marks are made under the cycle lock, for readings a load just found
// waiting: appended without looking the reading up again.
constexpr const char* kMarkSending =
    "INSERT OR REPLACE INTO sending (number, after_id, utc, thread, server_start, value_date, value_time, "
    "server_clock, sent_boot, sent_boot_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// Values a reading went out with, or is stored with: its own date and time
// where the program gave them, else the server's clock.
void BindValues(Statement& statement, int at, const JournalEntry& entry)
{
    const bool own = !entry.sentDate.isEmpty();
    statement.BindOrNull(at, entry.sentDate).BindOrNull(at + 1, own ? entry.sentTime : QByteArray());
    statement.BindOrNull(at + 2, own ? QByteArray() : entry.sentServerClock);
}

bool Mark(Statement& insert, const JournalEntry& mark)
{
    insert.Bind(1, mark.number).BindOrNull(2, mark.sentAfterId).BindOrNull(3, mark.sentUtc);
    insert.BindOrNull(4, mark.sentOnThread).BindOrNull(5, mark.sentServerStart);
    BindValues(insert, 6, mark);
    insert.BindOrNull(9, mark.sentBoot)
        .BindOrNull(10, mark.sentBoot.isEmpty() ? std::nullopt : mark.sentBootMs);
    return insert.Run();
}

// Its mark goes with it: it went out, and is settled.
bool Forget(JournalDatabase& database, std::int64_t number)
{
    return database.Get("DELETE FROM sending WHERE number = ?1").Bind(1, number).Run();
}

bool Delete(JournalDatabase& database, std::int64_t number)
{
    return Forget(database, number) &&
           database.Get("DELETE FROM reading WHERE number = ?1").Bind(1, number).Run();
}

// A batch of a backlog is numbered in a row: one statement for each run
// of consecutive numbers, not one for each reading.
bool DeleteAll(JournalDatabase& database, std::vector<std::int64_t> numbers)
{
    std::ranges::sort(numbers);
    Statement& readings = database.Get("DELETE FROM reading WHERE number BETWEEN ?1 AND ?2");
    Statement& marks = database.Get("DELETE FROM sending WHERE number BETWEEN ?1 AND ?2");
    for (auto first = numbers.begin(); first != numbers.end();) {
        auto last = first;
        while (std::next(last) != numbers.end() && *std::next(last) <= *last + 1)
            ++last;
        if (!marks.Bind(1, *first).Bind(2, *last).Run() || !readings.Bind(1, *first).Bind(2, *last).Run())
            return false;
        first = std::next(last);
    }
    return true;
}

} // namespace

Journal::KeepOutcome Journal::TakeIn(std::span<const JournalEntry> readings) { return KeepAll(readings, {}); }

Journal::KeepOutcome Journal::KeepAll(std::span<const JournalEntry> readings,
                                      const std::function<void()>& beforeFlush)
{
    KeepOutcome outcome;
    const bool kept = Write(true, [&](JournalDatabase& database) {
        if (!MakeRoom(database, readings.size(), outcome))
            return false;
        for (JournalEntry entry : readings) {
            entry.servers = entry.servers.isEmpty() ? Servers() : entry.servers;
            outcome.number = InsertWaiting(database, entry);
            if (!outcome.number)
                return false;
            // Under its number here: the mark says what went out, and when.
            entry.number = *outcome.number;
            if (entry.sentAfterId && !Mark(database.Get(kMarkSending), entry))
                return false;
        }
        if (beforeFlush)
            beforeFlush();
        return true;
    });
    if (!kept) {
        outcome.number.reset();
        outcome.droppedOldest = 0;
    }
    outcome.notices = std::exchange(m_notices, {});
    return outcome;
}

bool Journal::MarkSending(std::int64_t number, std::uint64_t afterId, std::uint64_t thread)
{
    JournalEntry mark;
    mark.number = number;
    mark.sentAfterId = afterId;
    mark.sentUtc = m_clock->WallSeconds();
    mark.sentOnThread = thread;
    return MarkSending(std::span(&mark, 1));
}

bool Journal::MarkSending(std::span<const JournalEntry> marks)
{
    return Write(true, [marks](JournalDatabase& database) {
        Statement& insert = database.Get(kMarkSending);
        return std::ranges::all_of(marks, [&insert](const JournalEntry& mark) { return Mark(insert, mark); });
    });
}

Journal::FirstSend Journal::MarkSendingFirst(const JournalEntry& mark, const Reading& reading)
{
    FirstSend first = FirstSend::Failed;
    const bool written = Write(true, [&](JournalDatabase& database) {
        Statement& found =
            database.Get("SELECT r.temperature, r.taken_utc, s.after_id, s.utc, s.thread FROM reading r "
                         "LEFT JOIN sending s USING (number) WHERE r.number = ?1 AND r.state = 'waiting'");
        found.Bind(1, mark.number);
        const int stepped = found.Step();
        if (stepped != SQLITE_ROW && stepped != SQLITE_DONE)
            return false;
        // Gone, or held: another program's cycle stored it. Numbers are
        // never reused, so a row under this number is this reading.
        const bool waits = stepped == SQLITE_ROW && found.Text(0) == reading.temperature &&
                           found.MaybeInteger(1) == reading.taken.toSecsSinceEpoch();
        // Marked, and not by this cycle on a server it tried before.
        const SentMark seen{found.MaybeUnsigned(2), found.MaybeInteger(3), found.MaybeUnsigned(4)};
        const bool sent = waits && seen.afterId && m_ownMarks[mark.number] != seen;
        found.Reset();
        first = sent ? FirstSend::SentElsewhere : FirstSend::Marked;
        if (!waits) {
            Statement& setAside = database.Get("SELECT 1 FROM set_aside WHERE number = ?1");
            const int aside = setAside.Bind(1, mark.number).Step();
            setAside.Reset();
            if (aside != SQLITE_ROW && aside != SQLITE_DONE)
                return false;
            first = aside == SQLITE_ROW ? FirstSend::SetAsideElsewhere : FirstSend::StoredElsewhere;
        }
        return first != FirstSend::Marked || Mark(database.Get(kMarkSending), mark);
    });
    if (written && first == FirstSend::Marked)
        m_ownMarks[mark.number] = {mark.sentAfterId, mark.sentUtc, mark.sentOnThread};
    return written ? first : FirstSend::Failed;
}

bool Journal::MarkRefused(std::int64_t number)
{
    const std::int64_t now = m_clock->WallSeconds();
    return Write(false, [number, now](JournalDatabase& database) {
        return database.Get("UPDATE reading SET refused_utc = ?2 WHERE number = ?1")
            .Bind(1, number)
            .Bind(2, now)
            .Run();
    });
}

bool Journal::MarkStored(std::int64_t number) { return MarkStored(std::span(&number, 1)); }

bool Journal::MarkStored(std::span<const std::int64_t> numbers)
{
    return Write(false, [numbers](JournalDatabase& database) {
        return DeleteAll(database, {numbers.begin(), numbers.end()});
    });
}

bool Journal::MarkStored(std::span<const JournalEntry> stored, const QString& server,
                         std::int64_t serverStart)
{
    const HoldStart heldSince = HeldSince();
    const bool holding = m_hold.count() > 0;
    const bool written = Write(false, [&](JournalDatabase& database) {
        std::vector<std::int64_t> settled;
        for (const JournalEntry& entry : stored) {
            const bool valued = !entry.sentDate.isEmpty() || !entry.sentServerClock.isEmpty();
            if (!valued || (!m_sealing && (!holding || !heldSince.Holds(entry)))) {
                settled.push_back(entry.number);
                continue;
            }
            Statement& hold = database.Get(
                "UPDATE reading SET state = 'held', held_on = ?2, held_start = ?3, value_date = ?4, "
                "value_time = ?5, server_clock = ?6 WHERE number = ?1");
            hold.Bind(1, entry.number).Bind(2, server).Bind(3, serverStart);
            BindValues(hold, 4, entry);
            if (!hold.Run() || !Forget(database, entry.number))
                return false;
        }
        // The held readings past the hold go in the same transaction.
        return DeleteAll(database, std::move(settled)) && LetGoPastHold(database);
    });
    m_tidied = written;
    return written;
}

bool Journal::SettleHeld(std::span<const JournalEntry> waitAgain, std::span<const std::int64_t> letGo,
                         const QString& server, std::int64_t serverStart)
{
    // Not flushed: lost, the held readings are looked for again; and those
    // that wait again are flushed with the mark their INSERT is sent under.
    return Write(false, [&](JournalDatabase& database) {
        for (const JournalEntry& entry : waitAgain) {
            Statement& again = database.Get(
                "UPDATE reading SET state = 'waiting', held_on = NULL, held_start = NULL, value_date = ?2, "
                "value_time = ?3, server_clock = NULL WHERE number = ?1");
            if (!again.Bind(1, entry.number).Bind(2, entry.sentDate).Bind(3, entry.sentTime).Run() ||
                !Forget(database, entry.number))
                return false;
        }
        if (!DeleteAll(database, {letGo.begin(), letGo.end()}))
            return false;
        // Every other held reading of the server's lists is on it.
        std::vector<std::int64_t> tied;
        Statement& held = database.Get("SELECT number, servers FROM reading WHERE state = 'held'");
        int stepped = SQLITE_ROW;
        while ((stepped = held.Step()) == SQLITE_ROW) {
            if (SharesAServer(held.Text(1), server))
                tied.push_back(held.Integer(0));
        }
        if (stepped != SQLITE_DONE)
            return false;
        return std::ranges::all_of(tied, [&](std::int64_t n) {
            return database.Get("UPDATE reading SET held_on = ?2, held_start = ?3 WHERE number = ?1")
                .Bind(1, n)
                .Bind(2, server)
                .Bind(3, serverStart)
                .Run();
        });
    });
}

bool Journal::NoteWrite(const QString& server, const QByteArray& gtid)
{
    const std::int64_t now = m_clock->WallSeconds();
    return Write(false, [&](JournalDatabase& database) {
        // The first write elsewhere leaves the server before.
        Statement& last = database.Get("SELECT server FROM last_write");
        const QString before = last.Step() == SQLITE_ROW ? last.Text(0) : QString();
        last.Reset();
        if (!before.isEmpty() && before != server &&
            !database.Get("INSERT OR REPLACE INTO server_left (server, utc) VALUES (?1, ?2)")
                 .Bind(1, before)
                 .Bind(2, now)
                 .Run())
            return false;
        return database.Get("DELETE FROM server_left WHERE server = ?1").Bind(1, server).Run() &&
               database
                   .Get("INSERT OR REPLACE INTO last_write (only, server, utc, gtid) VALUES (1, ?1, ?2, ?3)")
                   .Bind(1, server)
                   .Bind(2, now)
                   .BindOrNull(3, gtid)
                   .Run();
    });
}

bool Journal::SetAside(const JournalEntry& entry, const QString& why)
{
    // Kept for the operator and settled in one transaction.
    return Write(true, [&](JournalDatabase& database) {
        Statement& keep = database.Get("INSERT OR REPLACE INTO set_aside (number, taken_date, taken_time, "
                                       "temperature, why, set_aside_utc) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        keep.Bind(1, entry.number).Bind(2, entry.date).Bind(3, entry.time).Bind(4, entry.temperature);
        return keep.Bind(5, why).Bind(6, m_clock->WallSeconds()).Run() && Delete(database, entry.number);
    });
}

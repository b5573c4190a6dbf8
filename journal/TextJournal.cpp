#include "TextJournal.h"

#include "NumberText.h"
#include "WallClock.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

using TextJournal::Entries;

QString Decode(const QByteArray& field) { return QUrl::fromPercentEncoding(field); }

std::string_view View(QByteArrayView field) { return {field.data(), static_cast<std::size_t>(field.size())}; }

// A whole number filling the field, without copying it.
template <typename T> std::optional<T> Whole(QByteArrayView field) { return ParseNumber<T>(View(field)); }

// A day the calendar has: 2026-02-30 is not one.
bool IsDate(QByteArrayView field)
{
    const std::optional<std::int64_t> wall = ParseStoredDateTime(View(field), "00:00:00");
    return wall && CivilFromDays(WallDay(*wall)).day == Whole<unsigned>(field.sliced(8));
}

bool IsTime(QByteArrayView field) { return ParseStoredDateTime("1970-01-01", View(field)).has_value(); }

// Up to eight fields of a line, split at single spaces, without copying;
// more than that makes the line damaged.
struct Fields {
    std::array<QByteArrayView, 8> at;
    qsizetype count = 0;

    explicit Fields(QByteArrayView line)
    {
        while (count < qsizetype(at.size())) {
            const qsizetype space = line.indexOf(' ');
            at[count++] = space < 0 ? line : line.first(space);
            if (space < 0)
                return;
            line = line.sliced(space + 1);
        }
        count = qsizetype(at.size()) + 1; // too many
    }
};

// The server's clock as the marks write it: yyyy-MM-ddTHH:mm:ss.
bool IsClock(QByteArrayView field)
{
    return field.size() == 19 && IsDate(field.first(10)) && field[10] == 'T' && IsTime(field.sliced(11));
}

// The same as the server writes it: yyyy-MM-dd HH:mm:ss.
QByteArray ClockText(QByteArrayView field)
{
    return field.first(10).toByteArray() + ' ' + field.sliced(11).toByteArray();
}

// "@<seconds since the epoch>", a server's start.
std::optional<std::int64_t> ServerStart(QByteArrayView field)
{
    return field.startsWith('@') ? Whole<std::int64_t>(field.sliced(1)) : std::nullopt;
}

// A reading that was sent holds its marks no more: stored and held, or
// waiting again.
void ForgetSending(JournalEntry& entry)
{
    entry.sentAfterId.reset();
    entry.sentUtc.reset();
    entry.sentOnThread.reset();
    entry.sentServerStart.reset();
    entry.sentDate.clear();
    entry.sentTime.clear();
    entry.sentServerClock.clear();
}

// H <n> <server> @<start> <date> <time> | <server clock>
bool ApplyHeld(const Fields& f, Entries& entries, std::int64_t number)
{
    const std::optional<std::int64_t> start = f.count >= 4 ? ServerStart(f.at[3]) : std::nullopt;
    const bool fixed = f.count == 6 && IsDate(f.at[4]) && IsTime(f.at[5]);
    const bool clocked = f.count == 5 && IsClock(f.at[4]);
    if (!start || f.at[2].isEmpty() || !(fixed || clocked))
        return false;
    const auto known = entries.find(number);
    if (known == entries.end())
        return true;
    JournalEntry& entry = known->second;
    ForgetSending(entry);
    entry.heldOn = Decode(f.at[2].toByteArray());
    entry.heldServerStart = *start;
    if (fixed) {
        entry.sentDate = f.at[4].toByteArray();
        entry.sentTime = f.at[5].toByteArray();
    } else {
        entry.sentServerClock = ClockText(f.at[4]);
    }
    return true;
}

// T <server> @<start>
bool ApplyTie(const Fields& f, Entries& entries)
{
    const std::optional<std::int64_t> start = f.count == 3 ? ServerStart(f.at[2]) : std::nullopt;
    if (!start || f.at[1].isEmpty())
        return false;
    const QString server = Decode(f.at[1].toByteArray());
    for (auto& [number, entry] : entries) {
        if (entry.Held() && SharesAServer(entry.servers, server)) {
            entry.heldOn = server;
            entry.heldServerStart = *start;
        }
    }
    return true;
}

// domain-server-sequence, three whole numbers.
bool IsGtid(QByteArrayView field)
{
    int numbers = 0;
    for (qsizetype start = 0; start <= field.size(); ++numbers) {
        qsizetype end = field.indexOf('-', start);
        if (end < 0)
            end = field.size();
        if (!Whole<unsigned long long>(field.sliced(start, end - start)))
            return false;
        start = end + 1;
    }
    return numbers == 3;
}

// G <server> <utc> <gtid | ->, L <server> <utc>
bool ApplyWrite(const Fields& f, WriteHistory& history)
{
    const bool write = f.at[0] == "G";
    const std::optional<std::int64_t> utc = f.count >= 3 ? Whole<std::int64_t>(f.at[2]) : std::nullopt;
    if (!utc || f.at[1].isEmpty() || f.count != (write ? 4 : 3) ||
        (write && f.at[3] != "-" && !IsGtid(f.at[3])))
        return false;
    const QString server = Decode(f.at[1].toByteArray());
    if (!write) {
        history.left[server] = *utc;
        return true;
    }
    // The first write elsewhere leaves the server before.
    if (!history.lastServer.isEmpty() && history.lastServer != server)
        history.left[history.lastServer] = *utc;
    history.left.erase(server);
    history.lastServer = server;
    history.lastUtc = *utc;
    history.lastGtid = f.at[3] == "-" ? QByteArray() : f.at[3].toByteArray();
    return true;
}

// W <n> <date> <time>
bool ApplyWaitAgain(const Fields& f, Entries& entries, std::int64_t number)
{
    if (f.count != 4 || !IsDate(f.at[2]) || !IsTime(f.at[3]))
        return false;
    if (const auto known = entries.find(number); known != entries.end()) {
        JournalEntry& entry = known->second;
        ForgetSending(entry);
        entry.heldOn.clear();
        entry.heldServerStart = 0;
        entry.sentDate = f.at[2].toByteArray();
        entry.sentTime = f.at[3].toByteArray();
    }
    return true;
}

int FormatOf(QByteArrayView text)
{
    const QByteArrayView prefix = "# journal ";
    if (!text.startsWith(prefix))
        return 1;
    const QByteArrayView rest = text.sliced(prefix.size());
    const qsizetype colon = rest.indexOf(':');
    const std::optional<int> format = colon > 0 ? Whole<int>(rest.first(colon)) : std::nullopt;
    return format.value_or(1);
}

// Applies one line (no line feed, not a comment) to the readings and the
// history of writes, giving the number it names; false for a damaged line.
// R <n> <date> <time> <temperature> <utc> [<servers>]
bool ApplyReading(const Fields& f, Entries& entries, std::int64_t number)
{
    if (f.count < 5 || !IsDate(f.at[2]) || !IsTime(f.at[3]))
        return false;
    const std::optional<std::int64_t> utc = f.count >= 6 ? Whole<std::int64_t>(f.at[5]) : std::nullopt;
    if ((f.count >= 6 && !utc) || entries.contains(number))
        return false;
    JournalEntry& entry = entries.emplace_hint(entries.end(), number, JournalEntry())->second;
    entry.number = number;
    entry.date = QString::fromLatin1(f.at[2]);
    entry.time = QString::fromLatin1(f.at[3]);
    entry.temperature = Decode(f.at[4].toByteArray());
    entry.takenUtc = utc;
    if (f.count == 7)
        entry.servers = Decode(f.at[6].toByteArray());
    return true;
}

// S <n> <id> <utc> <thread> [<date> <time> | <server clock>], its server
// start already taken off the end.
bool ApplySending(const Fields& f, Entries& entries, std::int64_t number,
                  std::optional<std::int64_t> serverStart)
{
    if (f.count != 3 && f.count != 5 && f.count != 6 && f.count != 7)
        return false;
    const std::optional<std::uint64_t> id = Whole<std::uint64_t>(f.at[2]);
    const std::optional<std::int64_t> sent = f.count >= 5 ? Whole<std::int64_t>(f.at[3]) : std::nullopt;
    const std::optional<std::uint64_t> thread = f.count >= 5 ? Whole<std::uint64_t>(f.at[4]) : std::nullopt;
    const bool fixed = f.count == 7 && IsDate(f.at[5]) && IsTime(f.at[6]);
    const QByteArrayView clock = f.count == 6 ? f.at[5] : QByteArrayView();
    const bool clocked = IsClock(clock);
    if (!id || (f.count >= 5 && (!sent || !thread)) || (f.count == 7 && !fixed) || (f.count == 6 && !clocked))
        return false;
    // A reading is sent again only once its earlier INSERT was settled as
    // not stored and can no longer run: the newest mark holds.
    if (const auto known = entries.find(number); known != entries.end()) {
        JournalEntry& entry = known->second;
        entry.sentAfterId = *id;
        entry.sentUtc = sent;
        entry.sentOnThread = thread;
        entry.sentDate = fixed ? f.at[5].toByteArray() : QByteArray();
        entry.sentTime = fixed ? f.at[6].toByteArray() : QByteArray();
        entry.sentServerClock = clocked ? ClockText(clock) : QByteArray();
        entry.sentServerStart = serverStart;
    }
    return true;
}

bool Apply(QByteArrayView line, Entries& entries, std::int64_t& number, WriteHistory& history)
{
    Fields f(line);
    const QByteArrayView kind = f.count >= 2 ? f.at[0] : QByteArrayView();
    number = 0;
    if (kind == "T")
        return ApplyTie(f, entries);
    if (kind == "G" || kind == "L")
        return ApplyWrite(f, history);
    if (kind == "H" || kind == "W") {
        number = f.count >= 2 ? Whole<std::int64_t>(f.at[1]).value_or(0) : 0;
        return number > 0 &&
               (kind == "H" ? ApplyHeld(f, entries, number) : ApplyWaitAgain(f, entries, number));
    }
    // An S mark's server start comes last, marked as such.
    std::optional<std::int64_t> serverStart;
    if (kind == "S" && f.count >= 6 && f.at[f.count - 1].startsWith('@')) {
        serverStart = Whole<std::int64_t>(f.at[f.count - 1].sliced(1));
        if (!serverStart)
            return false;
        --f.count;
    }
    number = f.count >= 2 ? Whole<std::int64_t>(f.at[1]).value_or(0) : 0;
    if (number <= 0)
        return false;
    if (kind == "R")
        return ApplyReading(f, entries, number);
    if (kind == "S")
        return ApplySending(f, entries, number, serverStart);
    // Refused (F): that statement stored nothing, but an earlier one whose
    // answer was lost may have, so its bound stays. Stored (D) or set aside
    // (X): settled.
    if ((kind == "D" || kind == "X") && f.count == 2)
        entries.erase(number);
    return (kind == "F" || kind == "D" || kind == "X") && f.count == 2;
}

} // namespace

namespace TextJournal {

Parsed Parse(const QByteArray& text)
{
    Parsed parsed;
    parsed.format = FormatOf(text);
    // What follows the last line feed is a line the writer never finished.
    const qsizetype complete = text.lastIndexOf('\n') + 1;
    if (complete < text.size())
        ++parsed.damagedLines;
    for (qsizetype start = 0; start < complete;) {
        const qsizetype end = text.indexOf('\n', start);
        const QByteArrayView line = QByteArrayView(text).sliced(start, end - start);
        start = end + 1;
        if (line.startsWith('#'))
            continue;
        std::int64_t number = 0;
        if (!Apply(line, parsed.entries, number, parsed.history))
            ++parsed.damagedLines;
    }
    return parsed;
}

} // namespace TextJournal

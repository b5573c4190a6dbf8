/*
 * Writes journal entries as lines of text and replays such lines into entries. Parse() takes the
 * format from the header and passes each finished line that is not a comment to Apply(), which
 * changes the entries by the line's first letter: R adds a reading, S marks it as sent, D and X
 * remove it, F leaves it as it is. Order matters, since a mark or a settlement acts only on a
 * reading already added. Fields are split at single spaces and known by their position and count,
 * so the writing functions and Apply() must change together.
 */
#include "JournalLines.h"

#include <QUrl>

#include <QStringList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>

namespace {

// Two digits at position at, as a number; -1 if they are not digits.
int TwoDigits(QByteArrayView field, int at)
{
    // -100 outweighs whatever the other digit adds: "9x" gives 90 - 100 = -10, and "x9" gives
    // -1000 + 9. The caller must have checked that at + 1 is within the field.
    const auto digit = [&field](int i) { return field[i] >= '0' && field[i] <= '9' ? field[i] - '0' : -100; };
    const int value = digit(at) * 10 + digit(at + 1);
    return value < 0 ? -1 : value;
}

// A whole number filling the field, without copying it.
template <typename T> std::optional<T> Whole(QByteArrayView field)
{
    T value{};
    // from_chars stops at the first character that does not fit, so "12x" is caught by the end
    // check; an empty field or a number too large for T is caught by the error.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

// yyyy-MM-dd, checked by hand: a journal of a year is read at every cycle.
bool IsDate(QByteArrayView field)
{
    // The length comes first, as the tests after it index up to the tenth character. The two pairs
    // cover the whole year, so the conversion below always has a number to give.
    if (field.size() != 10 || field[4] != '-' || field[7] != '-' || TwoDigits(field, 0) < 0 ||
        TwoDigits(field, 2) < 0)
        return false;
    const int month = TwoDigits(field, 5);
    const int day = TwoDigits(field, 8);
    // QDate refuses days the month does not have, such as 30 February.
    return month >= 1 && day >= 1 && QDate(*Whole<int>(field.first(4)), month, day).isValid();
}

bool IsTime(QByteArrayView field)
{
    // The range is 00:00:00 to 23:59:59; 24:00:00 and a leap second's 60 are refused.
    return field.size() == 8 && field[2] == ':' && field[5] == ':' && TwoDigits(field, 0) >= 0 &&
           TwoDigits(field, 0) < 24 && TwoDigits(field, 3) >= 0 && TwoDigits(field, 3) < 60 &&
           TwoDigits(field, 6) >= 0 && TwoDigits(field, 6) < 60;
}

// Up to seven fields of a line, split at single spaces, without copying;
// more than that makes the line damaged.
struct Fields {
    // The longest line SendingLine() writes fills all eight: S, number, ID, instant, thread, date,
    // time and server start. These are views, valid only while the line's own text is.
    std::array<QByteArrayView, 8> at;
    qsizetype count = 0;

    explicit Fields(QByteArrayView line)
    {
        while (count < qsizetype(at.size())) {
            const qsizetype space = line.indexOf(' ');
            // Two spaces in a row give an empty field, so the later ones keep their positions;
            // that is how an empty temperature is read back.
            at[count++] = space < 0 ? line : line.first(space);
            if (space < 0)
                return;
            line = line.sliced(space + 1);
        }
        count = at.size() + 1; // too many
    }
};

} // namespace

namespace JournalLines {

// No space or line feed survives the encoding, so any text stays one field on one line: "21.5 C"
// becomes "21.5%20C".
QByteArray Encode(const QString& text) { return QUrl::toPercentEncoding(text); }
QString Decode(const QByteArray& field) { return QUrl::fromPercentEncoding(field); }

QByteArray ReadingLine(const JournalEntry& entry)
{
    QByteArray line = "R " + QByteArray::number(entry.number) + ' ' + entry.date.toLatin1() + ' ' +
                      entry.time.toLatin1() + ' ' + Encode(entry.temperature);
    if (entry.takenUtc)
        line += ' ' + QByteArray::number(*entry.takenUtc);
    // Servers are the seventh field and the instant the sixth. Without an instant they are left
    // out, as Apply() would try to read them as a number.
    if (entry.takenUtc && !entry.servers.isEmpty())
        line += ' ' + Encode(entry.servers);
    return line + '\n';
}

bool SharesAServer(const QString& servers, const QString& others)
{
    if (servers.isEmpty() || others.isEmpty() || servers == others)
        return true;
    const QStringList theirs = others.split(u',');
    const QStringList ours = servers.split(u',');
    return std::ranges::any_of(ours, [&theirs](const QString& server) { return theirs.contains(server); });
}

// The leading # makes Parse() pass over this line, and the number before the colon is what
// FormatOf() reads. The destination must hold no line feed, or its rest would be read as a line of
// the journal.
QByteArray HeaderLine(const QByteArray& destination)
{
    return "# journal " + QByteArray::number(kFormat) + ": readings waiting for " + destination + '\n';
}

// "# journal 2: ..." gives 2; a text without such a header, an empty one included, counts as
// format 1.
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

QByteArray SendingLine(const JournalEntry& entry)
{
    // A year's backlog writes a hundred thousand of these: one buffer.
    std::array<char, 128> text{};
    // With all four numbers at their longest this is 85 characters, so the buffer never cuts it. A
    // missing value is written as 0 to keep the later fields in position.
    int length =
        std::snprintf(text.data(), text.size(), "S %lld %llu %lld %llu", static_cast<long long>(entry.number),
                      static_cast<unsigned long long>(entry.sentAfterId.value_or(0)),
                      static_cast<long long>(entry.sentUtc.value_or(0)),
                      static_cast<unsigned long long>(entry.sentOnThread.value_or(0)));
    QByteArray line;
    line.reserve(length + 22);
    line.append(text.data(), length);
    if (!entry.sentDate.isEmpty())
        line.append(' ').append(entry.sentDate).append(' ').append(entry.sentTime);
    else if (entry.sentServerClock.size() == 19)
        line.append(' ')
            .append(entry.sentServerClock.left(10))
            .append('T')
            .append(entry.sentServerClock.mid(11));
    if (entry.sentServerStart)
        line.append(" @").append(QByteArray::number(*entry.sentServerStart));
    return line.append('\n');
}

// The reading goes before its mark: Apply() passes over a mark whose reading it has not met.
QByteArray EntryLines(const JournalEntry& entry)
{
    QByteArray lines = ReadingLine(entry);
    if (entry.sentAfterId)
        lines += SendingLine(entry);
    return lines;
}

// Returns whether the line was well formed. A refused line leaves the entries unchanged, and its
// number is not to be used.
bool Apply(QByteArrayView line, Entries& entries, std::int64_t& number)
{
    Fields f(line);
    const QByteArrayView kind = f.count >= 2 ? f.at[0] : QByteArrayView();
    // An S mark's server start comes last, marked as such.
    std::optional<std::int64_t> serverStart;
    if (kind == "S" && f.count >= 6 && f.at[f.count - 1].startsWith('@')) {
        serverStart = Whole<std::int64_t>(f.at[f.count - 1].sliced(1));
        if (!serverStart)
            return false;
        // Taken off the count, so the shapes below are the same with or without a server start.
        --f.count;
    }
    number = f.count >= 2 ? Whole<std::int64_t>(f.at[1]).value_or(0) : 0;
    if (number <= 0)
        return false;
    if (kind == "R" && f.count >= 5 && IsDate(f.at[2]) && IsTime(f.at[3])) {
        const std::optional<std::int64_t> utc = f.count >= 6 ? Whole<std::int64_t>(f.at[5]) : std::nullopt;
        // A number already present is refused, so the first reading keeps its place and values. An
        // instant that is there but not a number refuses the whole line.
        if ((f.count >= 6 && !utc) || entries.contains(number))
            return false;
        // Lines mostly come in rising number, so the end is the likely place; the hint saves a
        // search and does not affect where the entry goes.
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
    // Three fields give the ID alone, five add the instant and thread, six the server's clock,
    // seven a fixed date and time.
    if (kind == "S" && (f.count == 3 || f.count == 5 || f.count == 6 || f.count == 7)) {
        const std::optional<std::uint64_t> id = Whole<std::uint64_t>(f.at[2]);
        const std::optional<std::int64_t> sent = f.count >= 5 ? Whole<std::int64_t>(f.at[3]) : std::nullopt;
        const std::optional<std::uint64_t> thread =
            f.count >= 5 ? Whole<std::uint64_t>(f.at[4]) : std::nullopt;
        const bool fixed = f.count == 7 && IsDate(f.at[5]) && IsTime(f.at[6]);
        const QByteArrayView clock = f.count == 6 ? f.at[5] : QByteArrayView();
        const bool clocked =
            clock.size() == 19 && IsDate(clock.first(10)) && clock[10] == 'T' && IsTime(clock.sliced(11));
        if (!id || (f.count >= 5 && (!sent || !thread)) || (f.count == 7 && !fixed) ||
            (f.count == 6 && !clocked))
            return false;
        // A reading is sent again only once its earlier INSERT was settled
        // as not stored and can no longer run: the newest mark holds.
        if (const auto known = entries.find(number); known != entries.end()) {
            JournalEntry& entry = known->second;
            // Each value the mark can carry is overwritten, with nothing where this line has none,
            // so no part of an earlier mark stays mixed in with it.
            entry.sentAfterId = *id;
            entry.sentUtc = sent;
            entry.sentOnThread = thread;
            entry.sentDate = fixed ? f.at[5].toByteArray() : QByteArray();
            entry.sentTime = fixed ? f.at[6].toByteArray() : QByteArray();
            entry.sentServerClock =
                clocked ? clock.first(10).toByteArray() + ' ' + clock.sliced(11).toByteArray() : QByteArray();
            entry.sentServerStart = serverStart;
        }
        return true;
    }
    // Refused (F): that statement stored nothing, but an earlier one whose
    // answer was lost may have, so its bound stays. Stored (D) or set aside
    // (X): settled.
    if ((kind == "D" || kind == "X") && f.count == 2)
        entries.erase(number);
    // Settling a number that is not among the entries is still a good line.
    return (kind == "F" || kind == "D" || kind == "X") && f.count == 2;
}

Parsed Parse(const QByteArray& text)
{
    Parsed parsed;
    // The format is only reported: the lines are read the same way whatever it is, and the caller
    // decides whether to use them.
    parsed.format = FormatOf(text);
    // What follows the last line feed is a line the writer never finished.
    const qsizetype complete = text.lastIndexOf('\n') + 1;
    // With no line feed at all, complete is 0 and the loop reads nothing; an empty text has no
    // damaged line.
    if (complete < text.size())
        ++parsed.damagedLines;
    for (qsizetype start = 0; start < complete;) {
        const qsizetype end = text.indexOf('\n', start);
        const QByteArrayView line = QByteArrayView(text).sliced(start, end - start);
        start = end + 1;
        if (line.startsWith('#'))
            continue;
        std::int64_t number = 0;
        // Settled readings count too: "R 7 ..." followed by "D 7" leaves no entry but a last
        // number of 7, so that number is not lost with its reading.
        if (Apply(line, parsed.entries, number))
            parsed.lastNumber = std::max(parsed.lastNumber, number);
        else
            ++parsed.damagedLines;
    }
    return parsed;
}

} // namespace JournalLines

// The journal's part in sealing the record: the chain's newest place and
// hash, each place given (to a held reading or an event) until the server
// holds its seal, and the events of the audit trail waiting for a place.
// A place is on disk before its seal goes out, so a seal sent again after a
// crash is the same seal, which the server's table keeps once.
#include "Journal.h"

#include "JournalDatabase.h"

namespace {

// Each chain has one seal_head row holding two positions: the newest place given, which
// PlaceInChain moves, and the checked one, which only ConfirmSeals moves. A new head starts with
// checked_place 0 and no checked_hash. As every statement says IF NOT EXISTS, the script can run
// on a file that already has some of these tables and adds just the rest.
constexpr const char* kSealSchema = R"(
CREATE TABLE IF NOT EXISTS seal_head (
    chain TEXT PRIMARY KEY,
    place INTEGER NOT NULL,
    hash TEXT NOT NULL,
    checked_place INTEGER NOT NULL DEFAULT 0,
    checked_hash TEXT
);
CREATE TABLE IF NOT EXISTS seal_place (
    chain TEXT NOT NULL,
    place INTEGER NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('reading', 'event')),
    reading INTEGER,
    detail TEXT NOT NULL,
    hash TEXT NOT NULL,
    confirmed INTEGER NOT NULL DEFAULT 0,
    utc INTEGER NOT NULL,
    PRIMARY KEY (chain, place)
);
CREATE INDEX IF NOT EXISTS seal_place_reading ON seal_place (reading) WHERE reading IS NOT NULL;
-- The places each cycle sends again until the server has them: read without
-- the day's confirmed ones. Came after the tables, and named last so a file
-- made before it is given it.
CREATE INDEX IF NOT EXISTS seal_place_unconfirmed ON seal_place (chain, place) WHERE confirmed = 0;
CREATE TABLE IF NOT EXISTS seal_event (
    number INTEGER PRIMARY KEY AUTOINCREMENT,
    utc INTEGER NOT NULL,
    detail TEXT NOT NULL
);
)";

} // namespace

// AddInPlace looks only for the name passed here and skips the whole script when the file has it.
// Something added to kSealSchema later reaches existing files only if its own name is passed
// instead.
bool JournalDatabase::AddSealTables()
{
    // Came after the first files: added in place; an older program reads
    // the file as before and leaves them alone.
    return AddInPlace("seal_place_unconfirmed", kSealSchema);
}

namespace {

// Takes the open database, so ForgetHeld can add its event within the same Write as its deletions.
// The number comes from AUTOINCREMENT: once PlaceInChain has deleted an event, its number never
// names a later one.
bool InsertEvent(JournalDatabase& database, std::int64_t utc, const QString& detail)
{
    return database.Get("INSERT INTO seal_event (utc, detail) VALUES (?1, ?2)")
        .Bind(1, utc)
        .Bind(2, detail)
        .Run();
}

} // namespace

bool Journal::NoteEvent(const QString& detail)
{
    const std::int64_t now = m_clock->WallSeconds();
    return Write(true, [&](JournalDatabase& database) { return InsertEvent(database, now, detail); });
}

// Deletes all held readings with their places, confirmed or not, and queues one event about it,
// even when there were none to delete. The places go first, because they are found through the
// readings still in the table. seal_head is left alone, so the chain goes on from the same place
// and hash.
std::optional<std::int64_t> Journal::ForgetHeld(const std::function<QString(std::int64_t)>& event)
{
    const std::int64_t now = m_clock->WallSeconds();
    std::int64_t forgotten = 0;
    const bool done = Write(true, [&](JournalDatabase& database) {
        if (!database
                 .Get("DELETE FROM seal_place WHERE reading IN (SELECT number FROM reading WHERE state = "
                      "'held')")
                 .Run() ||
            !database.Get("DELETE FROM reading WHERE state = 'held'").Run())
            return false;
        // Must come straight after the deletion of the readings: SQLite reports the rows of the
        // latest INSERT, UPDATE or DELETE, so after InsertEvent this would be 1.
        forgotten = sqlite3_changes64(database.Handle());
        return InsertEvent(database, now, event(forgotten));
    });
    return done ? std::optional(forgotten) : std::nullopt;
}

namespace {

// Gives nothing for a chain without a head. A NULL checked_hash comes back as an empty array.
std::optional<Journal::SealHead> HeadIn(JournalDatabase& database, const QByteArray& chain)
{
    Statement& head =
        database.Get("SELECT place, hash, checked_place, checked_hash FROM seal_head WHERE chain = ?1");
    head.Bind(1, chain);
    std::optional<Journal::SealHead> found;
    if (head.Step() == SQLITE_ROW)
        found = Journal::SealHead{head.Integer(0), head.Text(1).toLatin1(), head.Integer(2),
                                  head.Text(3).toLatin1()};
    head.Reset();
    return found;
}

} // namespace

// Nothing here means either that the chain has no head yet or that the read failed; SealWorkFor
// tells the two apart.
std::optional<Journal::SealHead> Journal::SealHeadOf(const QByteArray& chain)
{
    std::optional<SealHead> head;
    Read([&](JournalDatabase& database) {
        head = HeadIn(database, chain);
        return true;
    });
    return head;
}

// Collects the head, the unconfirmed places, the waiting events and the unsealed readings within
// one Read. The result is empty only when that Read fails; a chain not yet begun gives a result
// whose head is empty. Places come in chain order and events in the order they were noted. The
// events belong to no chain until PlaceInChain gives them a place.
std::optional<Journal::SealWork> Journal::SealWorkFor(const QByteArray& chain)
{
    SealWork work;
    const bool read = Read([&](JournalDatabase& database) {
        work.head = HeadIn(database, chain);
        Statement& places = database.Get("SELECT place, kind, reading, detail, hash FROM seal_place "
                                         "WHERE chain = ?1 AND confirmed = 0 ORDER BY place");
        places.Bind(1, chain);
        while (places.Step() == SQLITE_ROW)
            work.unconfirmed.push_back({places.Integer(0), places.Text(1) == QLatin1String("reading"),
                                        places.MaybeInteger(2).value_or(0), places.Text(3).toUtf8(),
                                        places.Text(4).toLatin1()});
        places.Reset();
        Statement& events = database.Get("SELECT number, utc, detail FROM seal_event ORDER BY number");
        while (events.Step() == SQLITE_ROW)
            work.events.push_back({events.Integer(0), events.Integer(1), events.Text(2).toUtf8()});
        events.Reset();
        return UnsealedFrom(database, work.unsealed);
    });
    return read ? std::optional(std::move(work)) : std::nullopt;
}

// Stores the places, removes the events that now have one and moves the head, all in one Write, so
// that an event is either waiting or placed. The insert leaves out the confirmed column: a place
// written again replaces its old row and counts as unconfirmed.
bool Journal::PlaceInChain(const QByteArray& chain, const SealHead& head, std::span<const SealPlace> places,
                           std::span<const std::int64_t> eventsPlaced)
{
    const std::int64_t now = m_clock->WallSeconds();
    return Write(true, [&](JournalDatabase& database) {
        for (const SealPlace& place : places) {
            Statement& insert = database.Get(
                "INSERT OR REPLACE INTO seal_place (chain, place, kind, reading, detail, hash, utc) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            insert.Bind(1, chain)
                .Bind(2, place.place)
                .Bind(3, QByteArray(place.reading ? "reading" : "event"));
            // An event's place has NULL here, so the deletions that go by reading number never
            // match it.
            insert.BindOrNull(4, place.reading ? std::optional(place.number) : std::nullopt);
            if (!insert.Bind(5, place.detail).Bind(6, place.hash).Bind(7, now).Run())
                return false;
        }
        for (const std::int64_t number : eventsPlaced)
            if (!database.Get("DELETE FROM seal_event WHERE number = ?1").Bind(1, number).Run())
                return false;
        // An existing head keeps its checked columns: with place 40 and checked_place 38, a new
        // head at 42 leaves 38 as it was. Replacing the row would set it back to 0.
        return database
            .Get("INSERT INTO seal_head (chain, place, hash) VALUES (?1, ?2, ?3) "
                 "ON CONFLICT (chain) DO UPDATE SET place = excluded.place, hash = excluded.hash")
            .Bind(1, chain)
            .Bind(2, head.place)
            .Bind(3, head.hash)
            .Run();
    });
}

// Of the head passed in, only the checked place and hash are used. The clearing at the end covers
// every chain, not just this one, and spares unconfirmed places however old they are.
bool Journal::ConfirmSeals(const QByteArray& chain, std::span<const std::int64_t> places,
                           const SealHead& checked)
{
    return Write(false, [&](JournalDatabase& database) {
        for (const std::int64_t place : places)
            if (!database.Get("UPDATE seal_place SET confirmed = 1 WHERE chain = ?1 AND place = ?2")
                     .Bind(1, chain)
                     .Bind(2, place)
                     .Run())
                return false;
        // What the server holds and the journal no longer does goes: the
        // places of readings past the hold, and events a day old.
        constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60;
        // A place's utc is when PlaceInChain stored it, not when the event was noted. One stored
        // at 1000 goes once the clock is past 87400.
        const std::int64_t dayAgo = m_clock->WallSeconds() - kDay;
        return database.Get("UPDATE seal_head SET checked_place = ?2, checked_hash = ?3 WHERE chain = ?1")
                   .Bind(1, chain)
                   .Bind(2, checked.checkedPlace)
                   .Bind(3, checked.checkedHash)
                   .Run() &&
               database
                   .Get(
                       "DELETE FROM seal_place WHERE confirmed = 1 AND ((kind = 'reading' AND reading NOT IN "
                       "(SELECT number FROM reading)) OR (kind = 'event' AND utc < ?1))")
                   .Bind(1, dayAgo)
                   .Run();
    });
}

// Applies to every chain: SealWorkFor then lists all places still kept as unconfirmed. Those
// ConfirmSeals has already deleted do not come back, and the heads stay as they are.
bool Journal::UnconfirmSeals()
{
    return Write(false, [](JournalDatabase& database) {
        return database.Get("UPDATE seal_place SET confirmed = 0").Run();
    });
}

// A number that matches no row is no failure, since such a DELETE still runs to its end. The state
// test keeps a reading that is still waiting for a server.
bool Journal::LetGoUnsealed(std::span<const std::int64_t> numbers)
{
    return Write(false, [&](JournalDatabase& database) {
        for (const std::int64_t number : numbers) {
            if (!database.Get("DELETE FROM seal_place WHERE reading = ?1").Bind(1, number).Run() ||
                !database.Get("DELETE FROM reading WHERE number = ?1 AND state = 'held'")
                     .Bind(1, number)
                     .Run())
                return false;
        }
        return true;
    });
}

/*
 * Turns stored readings and waiting audit events into rows of the seal table, writing the journal
 * before the server so that a lost answer costs no place. Run finds the chain's head, has Gather
 * fill a Batch, sends it and only then confirms its places. Gather puts back places given earlier,
 * then hands what has none to Extend, which moves the head on. The head's place and hash are the
 * newest given; checkedPlace and checkedHash follow once the server has taken the rows, and those
 * are what the outcome reports.
 */
#include "RecordSeal.h"

#include "ChainWriter.h"
#include "ReadingDelivery.h"
#include "ServerErrors.h"

#include <map>

namespace {

// The text sealed is what the server's row holds, not what the journal says was sent.
QByteArray DetailOf(const RecordTableClient::Row& row)
{
    // The row's own date and time ("yyyy-MM-dd HH:mm:ss") and text.
    return row.wallClock + ' ' + row.temperature.toUtf8();
}

SealRow EntryOf(const QByteArray& chain, const Journal::SealPlace& place)
{
    // Hash and detail come from the journal as first given, not worked out again, so a seal sent
    // twice is the same both times.
    return {chain, place.place, place.reading ? "reading" : "event", 0, place.hash, place.detail, {}};
}

} // namespace

RecordSeal::RecordSeal(const SealKey& key, IActivityList& list)
    : m_key(key)
    , m_chain(key.Chain())
    , m_list(list)
{
}

bool RecordSeal::Fail(CycleOutcome& outcome, const QString& why)
{
    outcome.sealError = why;
    AppendHeading(m_list, QStringLiteral("Not sealed: %1").arg(why));
    return false;
}

void RecordSeal::Run(Journal& journal, ReadingDelivery& delivery, SealTableClient& table, bool replicated,
                     bool restored, CycleOutcome& outcome)
{
    // Has to come before the work is read, so the seals to send again are among it.
    if (restored && !journal.UnconfirmSeals()) {
        Fail(outcome, journal.Error());
        return;
    }
    std::optional<Journal::SealWork> work = journal.SealWorkFor(m_chain);
    if (!work) {
        Fail(outcome, journal.Error());
        return;
    }
    std::optional<Journal::SealHead> head = Head(*work, table);
    if (!head) {
        Fail(outcome, QStringLiteral("%1: %2").arg(table.Name(), table.ErrorText()));
        return;
    }
    Batch batch;
    if (!Gather(journal, delivery, *work, *head, batch)) {
        Fail(outcome,
             journal.Error().isEmpty() ? QStringLiteral("the record could not be read") : journal.Error());
        return;
    }
    // With nothing to send, the outcome still reports the last checked place.
    if (!batch.rows.empty()) {
        if (!Send(table, replicated, batch)) {
            Fail(outcome, QStringLiteral("%1: %2").arg(table.Name(), table.ErrorText()));
            return;
        }
        head->checkedPlace = head->place;
        head->checkedHash = head->hash;
        // Lost, the confirmation only sends the same seals again. Said
        // only where it fails: every cycle seals.
        journal.ConfirmSeals(m_chain, batch.places, *head);
    }
    outcome.sealed = batch.sealed;
    outcome.sealPlace = head->checkedPlace;
    outcome.sealHash = head->checkedHash;
}

std::optional<Journal::SealHead> RecordSeal::Head(const Journal::SealWork& work, SealTableClient& table)
{
    // The journal's head can be ahead of the server's newest checkpoint, since places are written
    // before they are sent. Going by the server here would give those places a second time.
    if (work.head)
        return work.head;
    // A journal made anew (moved aside when damaged, say): the chain goes
    // on after its newest checkpoint, never from its start again.
    const auto newest = table.NewestCheckpoint(m_chain);
    // Two layers: an empty outer value is a question that failed, an empty inner one a chain
    // without a checkpoint, which starts at place 0.
    if (!newest)
        return std::nullopt;
    if (!*newest)
        return Journal::SealHead{0, ChainStart(), 0, {}};
    const SealTableClient::Checkpoint& at = **newest;
    return Journal::SealHead{at.place, at.hash, at.place, at.hash};
}

bool RecordSeal::Gather(Journal& journal, ReadingDelivery& delivery, Journal::SealWork& work,
                        Journal::SealHead& head, Batch& batch)
{
    // Another list's readings are sealed where that list stores them.
    std::erase_if(work.unsealed, [&journal](const JournalEntry& entry) {
        return !SharesAServer(entry.servers, journal.Servers());
    });
    // Asked after the erase, because holding[i] answers for unsealed[i] here and in GiveUp.
    const auto holding = delivery.RowsHolding(work.unsealed);
    if (!holding)
        return false;
    // An event noted in here is not in work.events, read earlier, so this batch does not seal it.
    if (!GiveUp(journal, work.unsealed, *holding))
        return false;
    // Events depend on no row and go out again at once. A placed reading waits here until its row
    // is seen below. The pointers lead into work.unconfirmed, which must not change meanwhile.
    std::map<std::int64_t, const Journal::SealPlace*> placed;
    for (const Journal::SealPlace& place : work.unconfirmed) {
        if (place.reading) {
            placed[place.number] = &place;
            continue;
        }
        batch.rows.push_back(EntryOf(m_chain, place));
        batch.places.push_back(place.place);
    }
    // Filled in step with numbers: Extend pairs the two by position.
    std::vector<ChainItem> items;
    std::vector<std::int64_t> numbers; // each item's reading, 0 for an event
    std::vector<std::int64_t> eventsPlaced;
    for (const Journal::SealEvent& event : work.events) {
        items.push_back({false, event.detail, 0});
        numbers.push_back(0);
        eventsPlaced.push_back(event.number);
    }
    for (std::size_t i = 0; i < work.unsealed.size(); ++i) {
        // One the server lacks now waits; looking for held readings
        // settles it.
        if (!(*holding)[i])
            continue;
        const RecordTableClient::Row& row = *(*holding)[i];
        const std::int64_t number = work.unsealed[i].number;
        // A reading keeps the place it was given. Its kept seal names no row ID, so a second row
        // ties the place to the ID it has now: place 40, stored again as ID 907, gives the old
        // seal of 40 and a placement of 40 at 907.
        if (const auto given = placed.find(number); given != placed.end()) {
            batch.rows.push_back(EntryOf(m_chain, *given->second));
            batch.rows.push_back(
                PlacementOf(m_chain, given->second->place, static_cast<std::int64_t>(row.id)));
            batch.places.push_back(given->second->place);
            continue;
        }
        items.push_back({true, DetailOf(row), static_cast<std::int64_t>(row.id)});
        numbers.push_back(number);
    }
    return Extend(journal, items, numbers, eventsPlaced, head, batch);
}

bool RecordSeal::Extend(Journal& journal, std::span<const ChainItem> items,
                        std::span<const std::int64_t> numbers, std::span<const std::int64_t> eventsPlaced,
                        Journal::SealHead& head, Batch& batch)
{
    ChainHead chain{head.place, head.hash};
    std::vector<SealRow> rows = ExtendChain(chain, m_key, items);
    // No rows for a list that had items means the chain could not be extended; nothing has been
    // written yet.
    if (!items.empty() && rows.empty())
        return false;
    std::vector<Journal::SealPlace> fresh;
    std::size_t item = 0;
    for (const SealRow& row : rows) {
        // Only rows made from an item move the index on. For an event and reading 12, numbers is
        // {0, 12}; the checkpoint after them is passed over, or it would read past the end.
        if (row.kind != "reading" && row.kind != "event")
            continue;
        fresh.push_back({row.place, row.kind == "reading", numbers[item++], row.detail, row.hash});
        batch.places.push_back(row.place);
    }
    // Must succeed before the new rows join the batch: a seal sent without its place on disk could
    // see that place given again to something else.
    if (!fresh.empty() && !journal.PlaceInChain(m_chain, Journal::SealHead{chain.place, chain.hash, 0, {}},
                                                fresh, eventsPlaced))
        return false;
    // Counts places, not rows: two sent again and three new make 5, whatever placements and
    // checkpoints go with them.
    batch.sealed = static_cast<int>(batch.places.size());
    batch.rows.insert(batch.rows.end(), rows.begin(), rows.end());
    head.place = chain.place;
    head.hash = chain.hash;
    // Seals sent again and nothing new: a checkpoint of the head with them.
    if (rows.empty() && !batch.rows.empty()) {
        std::optional<SealRow> checkpoint = CheckpointOf(chain, m_key);
        if (!checkpoint)
            return false;
        batch.rows.push_back(std::move(*checkpoint));
    }
    return true;
}

bool RecordSeal::Send(SealTableClient& table, bool replicated, const Batch& batch)
{
    // The insert comes first, so the table is created only when the server reports it missing; any
    // other error ends the send.
    if (table.Insert(batch.rows))
        return true;
    return NoSuchTable(table.ErrorNumber()) && table.Create(replicated) && table.Insert(batch.rows);
}

bool RecordSeal::GiveUp(Journal& journal, std::span<const JournalEntry> unsealed,
                        std::span<const std::optional<RecordTableClient::Row>> holding)
{
    // A row gone before its seal (deleted by hand, say) is looked for no
    // more once past the hold: the audit trail says so, and it goes.
    std::vector<std::int64_t> gone;
    for (std::size_t i = 0; i < unsealed.size(); ++i) {
        const JournalEntry& entry = unsealed[i];
        if (holding[i] || !journal.PastHold(entry))
            continue;
        gone.push_back(entry.number);
        const QString values = QString::fromLatin1(entry.StoredAs());
        // Noted before any reading is let go: if one event cannot be written, all of them stay
        // unsealed in the journal.
        if (!journal.NoteEvent(
                QStringLiteral("never sealed: the reading %1 %2 stored then is no longer in the record")
                    .arg(values, entry.temperature)))
            return false;
    }
    return gone.empty() || journal.LetGoUnsealed(gone);
}

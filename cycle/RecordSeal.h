#pragma once

#include "ActivityList.h"
#include "ChainWriter.h"
#include "CycleOutcome.h"
#include "Journal.h"
#include "RecordTableClient.h"
#include "SealKey.h"
#include "SealTableClient.h"

#include <QByteArray>

class ReadingDelivery;

// Seals what the record holds of this program's readings, under the
// journal's cycle lock, on the server the cycle stored them on: each held
// reading the server holds takes the next place in the writer's chain, with
// the events of the audit trail waiting, and the cycle adds one signed
// checkpoint. Places are on disk before their seals go out; a seal whose
// answer was lost goes out again as it was, and the table keeps it once.
// A reading stored, not yet sealed (a crash between the two, a seal table
// that refused), is sealed by a later cycle, from the journal.
class RecordSeal {
public:
    RecordSeal(const SealKey& key, IActivityList& list);

    // restored: the server had lost readings, which the cycle stored again;
    // their seals, lost with them, go out again too.
    void Run(Journal& journal, ReadingDelivery& delivery, SealTableClient& table, bool replicated,
             bool restored, CycleOutcome& outcome);

private:
    // The rows a cycle sends, and the places the server then holds seals of.
    struct Batch {
        std::vector<SealRow> rows;
        std::vector<std::int64_t> places;
        int sealed = 0;
    };
    // Where the chain goes on from: the journal's head, else the server's
    // newest checkpoint of this chain, else its start.
    [[nodiscard]] std::optional<Journal::SealHead> Head(const Journal::SealWork& work,
                                                        SealTableClient& table);
    // Seals given before and not confirmed, and new places for the rest,
    // on disk; false when the journal could not be written.
    bool Gather(Journal& journal, ReadingDelivery& delivery, Journal::SealWork& work, Journal::SealHead& head,
                Batch& batch);
    // New places for the items (each its reading's number, 0 for an
    // event), on disk, with the rows that seal them and a checkpoint.
    bool Extend(Journal& journal, std::span<const ChainItem> items, std::span<const std::int64_t> numbers,
                std::span<const std::int64_t> eventsPlaced, Journal::SealHead& head, Batch& batch);
    // The unsealed readings no row holds, past the hold: given up, said in
    // the audit trail, so none is looked for for ever.
    bool GiveUp(Journal& journal, std::span<const JournalEntry> unsealed,
                std::span<const std::optional<RecordTableClient::Row>> holding);
    bool Send(SealTableClient& table, bool replicated, const Batch& batch);
    bool Fail(CycleOutcome& outcome, const QString& why);

    const SealKey& m_key;
    QByteArray m_chain;
    IActivityList& m_list;
};

// Readings the server took and may have lost since: looked for again where
// the record now goes, and the newest it lacks stored again.
#include "ReadingDelivery.h"

#include "NextCycle.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Rows read at once, newest first, while looking back for held readings.
constexpr int kRowsPerLook = 1000;

} // namespace

std::optional<std::vector<ReadingDelivery::Row>> ReadingDelivery::RowsBackTo(RecordTableClient& table,
                                                                             const QByteArray& since)
{
    std::vector<Row> rows;
    std::optional<std::uint64_t> below;
    for (;;) {
        std::optional<std::vector<Row>> page = table.RowsBelow(below, kRowsPerLook);
        if (!page)
            return std::nullopt;
        const bool last = page->size() < kRowsPerLook || page->empty() || page->back().wallClock < since;
        if (!page->empty())
            below = page->back().id;
        rows.insert(rows.end(), page->begin(), page->end());
        if (last)
            return rows;
    }
}

ReadingDelivery::HeldLook ReadingDelivery::Sorted(std::span<const JournalEntry> held,
                                                  const std::vector<bool>& found)
{
    // Missing past the newest found: lost by the server. Before it: a gap.
    const auto newest = std::ranges::find(found.rbegin(), found.rend(), true);
    const auto tailFrom = static_cast<std::size_t>(found.rend() - newest);
    HeldLook look;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (found[i])
            continue;
        JournalEntry entry = held[i];
        // Stored again with the values it was stored with.
        if (entry.sentDate.isEmpty()) {
            entry.sentDate = entry.sentServerClock.left(10);
            entry.sentTime = entry.sentServerClock.mid(11);
        }
        if (i >= tailFrom) {
            look.waitAgain.push_back(std::move(entry));
        } else {
            look.letGo.push_back(entry.number);
            look.missing << QStringLiteral("%1 %2 '%3'")
                                .arg(QString::fromLatin1(entry.sentDate), QString::fromLatin1(entry.sentTime),
                                     entry.temperature);
        }
    }
    return look;
}

bool ReadingDelivery::AllHeldHere(const Journal::HeldTies& ties) const
{
    // Its clock less its uptime moves by a second as either is read.
    return std::ranges::all_of(ties.on, [this](const auto& tie) {
        const auto& [server, start] = tie;
        return server == m_server &&
               (start == 0 || m_serverStart == 0 || std::abs(start - m_serverStart) <= 2);
    });
}

bool ReadingDelivery::LookAtHeld(CycleOutcome& outcome)
{
    const std::optional<Journal::HeldTies> ties = m_journal->Ties();
    if (!ties)
        return StopForJournal();
    if (ties->count == 0)
        return true;
    // The query the first statement is stamped with tells the server's
    // start: nothing more is asked while the held readings are on it.
    m_bound = HighestId();
    if (!m_bound)
        return StopForServer();
    if (AllHeldHere(*ties))
        return true;
    std::optional<JournalContents> contents = m_journal->Load();
    if (!contents)
        return StopForJournal();
    std::vector<JournalEntry> held;
    for (JournalEntry& entry : contents->held) {
        if (ForThisList(entry))
            held.push_back(std::move(entry));
    }
    if (held.empty())
        return true;
    const bool restarted =
        std::ranges::any_of(held, [this](const JournalEntry& e) { return e.heldOn == m_server; });
    outcome.restoredOn = m_server;
    AppendHeading(m_list, QStringLiteral("Held readings taken by %1: looked for on %2")
                              .arg(restarted ? QStringLiteral("this server before it started again")
                                             : QStringLiteral("another server"),
                                   m_server));
    return LookUpHeld(std::move(held), outcome);
}

bool ReadingDelivery::LookUpHeld(std::vector<JournalEntry> held, CycleOutcome& outcome)
{
    const std::optional<std::vector<Row>> rows = RowsSinceOldest(held);
    if (!rows)
        return StopForServer();
    const auto [waitAgain, letGo, missing] = Sorted(held, Match(*rows, held));
    if (!m_journal->SettleHeld(waitAgain, letGo, m_server, m_serverStart))
        return StopForJournal();
    if (!missing.isEmpty()) {
        outcome.heldMissing += static_cast<int>(missing.size());
        AppendHeading(m_list,
                      QStringLiteral("%1 reading(s) stored earlier are missing on %2 before newer ones it "
                                     "holds, not stored again: %3")
                          .arg(missing.size())
                          .arg(m_server, missing.join(QStringLiteral(", "))));
    }
    AppendHeading(m_list,
                  QStringLiteral("%1 of %2 held reading(s) found on %3; %4 it lacks wait to be stored again")
                      .arg(held.size() - waitAgain.size() - letGo.size())
                      .arg(held.size())
                      .arg(m_server)
                      .arg(waitAgain.size()));
    for (const JournalEntry& entry : waitAgain)
        m_restoring.push_back(entry.number);
    m_waitingBefore += waitAgain.size();
    return true;
}

std::optional<std::vector<std::optional<RecordTableClient::Row>>>
ReadingDelivery::RowsHolding(std::span<const JournalEntry> held)
{
    std::vector<std::optional<Row>> holding(held.size());
    if (held.empty() || m_table == nullptr)
        return holding;
    // Those this cycle stored lie above the bound it read before sending:
    // a row or two, not a page of the newest.
    std::vector<std::size_t> unfound;
    if (m_sentAbove) {
        const std::optional<std::vector<Row>> above = m_table->RowsAbove(*m_sentAbove);
        if (!above)
            return std::nullopt;
        const std::vector<std::optional<std::size_t>> claimed = Claim(*above, held);
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (claimed[i])
                holding[i] = (*above)[*claimed[i]];
            else
                unfound.push_back(i);
        }
    } else {
        for (std::size_t i = 0; i < held.size(); ++i)
            unfound.push_back(i);
    }
    if (unfound.empty())
        return holding;
    // Older ones (a crash before their seal): looked for back to them.
    std::vector<JournalEntry> older;
    older.reserve(unfound.size());
    for (const std::size_t i : unfound)
        older.push_back(held[i]);
    const std::optional<std::vector<Row>> rows = RowsSinceOldest(older);
    if (!rows)
        return std::nullopt;
    const std::vector<std::optional<std::size_t>> claimed = Claim(*rows, older);
    for (std::size_t k = 0; k < older.size(); ++k)
        if (claimed[k])
            holding[unfound[k]] = (*rows)[*claimed[k]];
    return holding;
}

std::optional<std::vector<RecordTableClient::Row>>
ReadingDelivery::RowsSinceOldest(std::span<const JournalEntry> held)
{
    // Oldest first: looked for from the newest row back to the oldest one's.
    const JournalEntry& oldest = held.front();
    std::optional<std::vector<Row>> rows =
        SeeCertifiedWrites() ? RowsBackTo(*m_table, oldest.StoredAs()) : std::nullopt;
    // In the order stored, as readings in doubt are matched: each held
    // reading claims the first row it can be.
    if (rows)
        std::ranges::reverse(*rows);
    return rows;
}

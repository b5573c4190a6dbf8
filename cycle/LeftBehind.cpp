// A server the record left for another, back and writable: never given the
// record again while it lacks what was written since.
#include "ReadingDelivery.h"

#include "WallClock.h"

#include <algorithm>

namespace {

// Held readings looked for on a former server: the newest few.
constexpr std::size_t kEvidence = 3;

} // namespace

QString ReadingDelivery::WhyLeftBehind(RecordTableClient& table, const QString& server, bool galera)
{
    if (!m_journal || galera)
        return {};
    const std::optional<WriteHistory> history = m_journal->History();
    if (!history)
        return {};
    const auto left = history->left.find(server);
    if (left == history->left.end())
        return {};
    const QString since = DateTimeText(QDateTime::fromSecsSinceEpoch(left->second)).left(16);
    // Its replication stream says, where the writes' OKs gave their place.
    const std::optional<bool> holds =
        history->lastGtid.isEmpty() ? std::nullopt : table.HoldsWrite(history->lastGtid);
    if (holds == false)
        return QStringLiteral("a former server that lacks the last write (GTID %1); left on %2")
            .arg(QString::fromLatin1(history->lastGtid), since);
    if (holds == true)
        return {};
    // Where they gave none (no binary log, MySQL), the newest held readings
    // are the evidence: those another server holds since it took the
    // record, which a replica in step has too.
    const std::optional<std::size_t> lacking = HeldLacking(table, server);
    if (!lacking || *lacking == 0)
        return {};
    return QStringLiteral("a former server that lacks %1 of the newest readings stored since it was left "
                          "(no GTID to compare); left on %2")
        .arg(*lacking)
        .arg(since);
}

std::optional<std::size_t> ReadingDelivery::HeldLacking(RecordTableClient& table, const QString& server)
{
    std::optional<JournalContents> contents = m_journal->Load();
    if (!contents)
        return std::nullopt;
    std::vector<JournalEntry> newest;
    for (auto entry = contents->held.rbegin(); entry != contents->held.rend() && newest.size() < kEvidence;
         ++entry) {
        if (entry->heldOn != server && ForThisList(*entry))
            newest.push_back(*entry);
    }
    if (newest.empty())
        return 0;
    std::ranges::reverse(newest);
    const JournalEntry& oldest = newest.front();
    std::optional<std::vector<Row>> rows = RowsBackTo(table, oldest.StoredAs());
    // A server that cannot be read is not judged here: its connection fails
    // the cycle soon enough.
    if (!rows)
        return std::nullopt;
    std::ranges::reverse(*rows);
    const std::vector<bool> found = Match(*rows, newest);
    return static_cast<std::size_t>(std::ranges::count(found, false));
}

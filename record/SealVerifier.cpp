/*
 * Checks record rows against hash chains of seal rows and tells what was changed, removed, added
 * or badly signed. VerifySeals indexes the rows by ID, groups the seal rows by chain and gives
 * each chain a ChainWalk, which recomputes the hashes place by place and tests them at signed
 * checkpoints. The walks' findings and proven row IDs are then merged, and a row is judged as
 * sealed, older than the first seal or added only once all chains are known. Walks keep pointers
 * to the caller's rows, seals and keys, so these must outlive the call's work.
 */
#include "SealVerifier.h"

#include "SealChain.h"

#include <QStringList>

#include <algorithm>
#include <map>
#include <set>

namespace {

using RowsById = std::map<std::int64_t, const SealedRecordRow*>;

// Built in the form a reading's seal keeps as its detail, so that Place can compare the two byte
// for byte.
QByteArray TextOf(const SealedRecordRow& row) { return ReadingDetail(row.date, row.time, row.temperature); }

// The date and time a reading was sealed with ("date time temperature").
SealFinding FromSealed(const QByteArray& detail, std::int64_t place, const QString& why)
{
    // value() gives an empty word where the detail is too short. A finding left without a date
    // passes every day filter, so it is still reported.
    const QList<QByteArray> words = detail.split(' ');
    return {0, place, words.value(0), words.value(1), why};
}

// The date is the row's present one, not the sealed one, and it is what the day filter goes by.
SealFinding FromRow(const SealedRecordRow& row, std::int64_t place, const QString& why)
{
    return {row.id, place, row.date, row.time, why};
}

// One writer's chain, walked place by place from its start.
class ChainWalk {
public:
    // start: the head a check before reached, or the chain's beginning.
    ChainWalk(const QByteArray& chain, const QByteArray* key, const RowsById& rows, SealHead start)
        : m_chain(chain)
        , m_key(key)
        , m_rows(rows)
        , m_start(std::move(start))
    {
    }

    // What the walk found.
    [[nodiscard]] const SealReport& Found() const { return m_report; }

    // All seal rows must be added before Walk. Several placements may share a place and are all
    // kept, while a second entry or checkpoint at a place replaces the first. Any kind other than
    // place and check counts as an entry of the chain.
    void Add(const SealRow& seal)
    {
        if (seal.kind == "place")
            m_placements[seal.place].push_back(seal.recordId);
        else if (seal.kind == "check")
            m_checks[seal.place] = &seal;
        else
            m_entries[seal.place] = &seal;
        m_last = std::max(m_last, seal.place);
    }

    // The record IDs the chain proves, each its place.
    [[nodiscard]] const std::map<std::int64_t, std::int64_t>& Proven() const { return m_proven; }
    // The hash at a place a good checkpoint vouches for; empty elsewhere.
    [[nodiscard]] QByteArray HashAt(std::int64_t place) const
    {
        const auto hash = m_computed.find(place);
        return place <= m_signed && hash != m_computed.end() ? hash->second : QByteArray();
    }
    // The newest place with a good checkpoint, or the start's place when the walk met none.
    [[nodiscard]] std::int64_t Signed() const { return m_signed; }

    // A checkpoint the chain's newest good one vouches for (its hash is the
    // one the places before it give) needs no signature of its own: the
    // walk first checks only the newest's, and every signature only where
    // the chain does not hold (ten years of checkpoints are a million
    // signatures).
    void Walk()
    {
        // The quick walk takes older checkpoints on the newest one's word, so its result stands
        // only if that one was reached and nothing was wrong with any checkpoint. Otherwise the
        // second walk starts afresh. With no checkpoints there are no signatures to test, and a
        // second walk would find the same.
        WalkOnce(false);
        const bool clean = m_report.badSeals.empty() && m_signed > 0 && m_signed == m_newest;
        if (!clean && !m_checks.empty())
            WalkOnce(true);
    }

private:
    void WalkOnce(bool verifyAll)
    {
        m_verifyAll = verifyAll;
        m_report = {};
        m_computed.clear();
        m_group.clear();
        m_proven.clear();
        m_unproven.clear();
        m_signed = m_start.place;
        // Stored so that HashAt(Signed()) gives the start's own hash when no new checkpoint holds,
        // which leaves the chain's head where it was.
        m_computed[m_start.place] = m_start.hash;
        m_newest = m_checks.empty() ? 0 : m_checks.rbegin()->first;
        std::optional<QByteArray> previous = m_start.hash;
        for (std::int64_t place = m_start.place + 1; place <= m_last; ++place) {
            // The entry goes before the checkpoint at the same place, because the checkpoint's
            // hash includes that entry. With a start at 10 and a last place of 13, the walk takes
            // 11, 12 and 13.
            previous = Step(place, previous);
            if (const auto check = m_checks.find(place); check != m_checks.end())
                previous = Checkpoint(*check->second, previous);
        }
        // Past the last signed checkpoint nothing is proven: such rows count
        // as added, as rows no seal covers.
        for (const auto& [place, ids] : m_group)
            for (const std::int64_t id : ids)
                m_unproven.insert(id);
        // Done last, so that an ID found both proven and unproven ends as unproven.
        for (const std::int64_t id : m_unproven)
            m_proven.erase(id);
    }

    std::optional<QByteArray> Step(std::int64_t place, const std::optional<QByteArray>& previous)
    {
        const auto entry = m_entries.find(place);
        if (entry == m_entries.end()) {
            // Without the entry there is no telling which row or day it was for, so the finding
            // has just the place.
            m_report.removed.push_back({0, place, {}, {}, QStringLiteral("a place of the chain is missing")});
            return std::nullopt;
        }
        const SealRow& seal = *entry->second;
        const QByteArray text = seal.kind == "reading" ? ReadingText(seal.detail) : EventText(seal.detail);
        if (seal.kind == "reading")
            Place(seal);
        // Where a place before is missing, the chain goes on from the hash
        // stored here, until a checkpoint vouches for it.
        const QByteArray hash = previous ? NextHash(*previous, text) : seal.hash;
        m_computed[place] = hash;
        return hash;
    }

    // The rows placed at a reading's place: the one that still holds what
    // was sealed (others went with a server that lost them, or are copies).
    void Place(const SealRow& seal)
    {
        std::vector<std::int64_t>& group = m_group[seal.place];
        bool found = false;
        for (const std::int64_t id : m_placements[seal.place]) {
            const auto row = m_rows.find(id);
            if (row == m_rows.end())
                continue;
            // A changed row still counts as proven, or VerifySeals would report it again as added.
            // It stays out of the group, so Broken does not report it twice either.
            if (TextOf(*row->second) != seal.detail) {
                m_report.changed.push_back(
                    FromRow(*row->second, seal.place, QStringLiteral("sealed as %1").arg(seal.detail)));
                m_proven[id] = seal.place;
            } else if (!found) {
                found = true;
                m_proven[id] = seal.place;
                group.push_back(id);
            } else {
                m_unproven.insert(id); // a second row for one reading
            }
        }
        // A row that is there but differs was reported above as changed, so the reading is removed
        // only if none of its rows is left. With rows 7 and 9 placed here, 7 gone and 9 different,
        // there is one changed finding and no removed one.
        if (!found && std::ranges::none_of(m_placements[seal.place],
                                           [this](std::int64_t id) { return m_rows.contains(id); }))
            m_report.removed.push_back(
                FromSealed(seal.detail, seal.place, QStringLiteral("sealed, not in the record")));
    }

    // Returns the hash the chain goes on from: the signed one if the checkpoint holds, otherwise
    // the computed one, as if the checkpoint were not there.
    std::optional<QByteArray> Checkpoint(const SealRow& check, const std::optional<QByteArray>& computed)
    {
        // Vouched for, on the quick walk, by the newest checkpoint, whose
        // own signature is checked.
        const bool vouched =
            !m_verifyAll && m_key != nullptr && check.place != m_newest && computed == check.hash;
        // The chain and place are signed along with the hash, which ties a signature to one
        // position in one chain.
        const QByteArray message = CheckpointMessage(m_chain, check.place, check.hash);
        if (!vouched && (m_key == nullptr || !SignatureHolds(*m_key, message, check.signature))) {
            m_report.badSeals.push_back({0,
                                         check.place,
                                         {},
                                         {},
                                         m_key == nullptr ? QStringLiteral("signed by a key not trusted")
                                                          : QStringLiteral("its signature does not hold")});
            return computed;
        }
        // The signature holds here, so a difference means the entries are at fault and not the
        // checkpoint. The walk goes on from the signed hash, which keeps one altered stretch from
        // failing the later checkpoints too. Broken reads the group, so it must run before the
        // group is cleared.
        if (computed != check.hash)
            Broken(check.place);
        m_signed = check.place;
        m_computed[check.place] = check.hash;
        m_group.clear();
        return check.hash;
    }

    // The rows since the last good checkpoint no longer give its signed
    // hash: a seal row was altered (to fit a changed row, say). Each is
    // reported unless already found changed.
    void Broken(std::int64_t place)
    {
        m_report.badSeals.push_back(
            {0, place, {}, {}, QStringLiteral("the places it covers do not give its hash")});
        for (const auto& [at, ids] : m_group) {
            for (const std::int64_t id : ids) {
                // at() finds the row, since Place puts an ID in the group only after looking it up
                // here.
                const SealedRecordRow& row = *m_rows.at(id);
                m_report.changed.push_back(
                    FromRow(row, at, QStringLiteral("its seal was altered (checkpoint %1)").arg(place)));
            }
        }
    }

    QByteArray m_chain;
    // Null when the chain's key is not trusted; then no checkpoint of the chain holds.
    const QByteArray* m_key;
    const RowsById& m_rows;
    SealHead m_start;
    SealReport m_report;
    bool m_verifyAll = false;
    std::int64_t m_newest = 0;
    std::map<std::int64_t, const SealRow*> m_entries;
    std::map<std::int64_t, const SealRow*> m_checks;
    // Row IDs by place; a reading stored again has more than one.
    std::map<std::int64_t, std::vector<std::int64_t>> m_placements;
    std::int64_t m_last = 0;
    std::map<std::int64_t, QByteArray> m_computed;
    std::int64_t m_signed = 0;
    // The rows placed since the last good checkpoint.
    std::map<std::int64_t, std::vector<std::int64_t>> m_group;
    // Row ID to place, with changed rows included.
    std::map<std::int64_t, std::int64_t> m_proven;
    std::set<std::int64_t> m_unproven;
};

// A witness names no chain, so one chain with its hash at that place is enough. Failing that, a
// witness at place 50 is a bad seal if some chain is signed up to 60, but a removed end if the
// chains are signed only up to 40 and 30.
void CheckWitness(const std::vector<ChainWalk>& walks, const SealWitness& witness, SealReport& report)
{
    bool reaches = false;
    for (const ChainWalk& walk : walks) {
        if (walk.HashAt(witness.place) == witness.hash)
            return;
        reaches = reaches || walk.Signed() >= witness.place;
    }
    if (reaches)
        report.badSeals.push_back(
            {0, witness.place, {}, {}, QStringLiteral("the witness's hash is not the chain's there")});
    else
        report.removed.push_back(
            {0, witness.place, {}, {}, QStringLiteral("the chain ends before the witness")});
}

} // namespace

std::optional<SealWitness> ParseWitness(const QString& text)
{
    const qsizetype colon = text.indexOf(u':');
    bool number = false;
    // With no colon, left() and mid() both give the whole text; the test of colon below turns that
    // away.
    const std::int64_t place = text.left(colon).toLongLong(&number);
    const QByteArray hash = text.mid(colon + 1).toLatin1().toLower();
    const bool hex = hash.size() == 64 && std::ranges::all_of(hash, [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                     });
    if (colon < 0 || !number || place < 1 || !hex)
        return std::nullopt;
    return SealWitness{place, hash};
}

SealReport VerifySeals(std::span<const SealedRecordRow> rows, std::span<const SealRow> seals,
                       const TrustedKeys& trusted, const std::optional<SealWitness>& witness,
                       const SealDays& days, const SealReach* from)
{
    SealReport report;
    // Chains with no newer seal rows are not walked and keep these heads in the new reach.
    if (from != nullptr)
        report.reach.heads = from->heads;
    RowsById byId;
    for (const SealedRecordRow& row : rows)
        byId[row.id] = &row;
    std::map<QByteArray, std::vector<const SealRow*>> chains;
    for (const SealRow& seal : seals)
        chains[seal.chain].push_back(&seal);
    std::vector<ChainWalk> walks;
    std::map<std::int64_t, std::int64_t> proven;
    std::int64_t firstSealed = from != nullptr ? from->firstSealed : 0;
    for (const auto& [chain, chainSeals] : chains) {
        const auto key = trusted.find(chain);
        const auto head = report.reach.heads.find(chain);
        // The reference is good for this round only: the next emplace_back may move the walks.
        ChainWalk& walk =
            walks.emplace_back(chain, key == trusted.end() ? nullptr : &key->second, byId,
                               head != report.reach.heads.end() ? head->second : SealHead{0, ChainStart()});
        for (const SealRow* seal : chainSeals) {
            walk.Add(*seal);
            if (seal->kind == "place" && (firstSealed == 0 || seal->recordId < firstSealed))
                firstSealed = seal->recordId;
        }
        walk.Walk();
        report.reach.heads[chain] = {walk.Signed(), walk.HashAt(walk.Signed())};
        proven.insert(walk.Proven().begin(), walk.Proven().end());
        const SealReport& found = walk.Found();
        // The walks leave added empty, as a row one chain does not prove may be proven by another;
        // it is filled below.
        for (const auto& [to, from] :
             {std::pair{&report.changed, &found.changed}, std::pair{&report.removed, &found.removed},
              std::pair{&report.badSeals, &found.badSeals}})
            to->insert(to->end(), from->begin(), from->end());
    }
    if (witness)
        CheckWitness(walks, *witness, report);
    // Runs after the chains are checked in full, so the chosen days narrow the report but not the
    // proof or the reach.
    for (std::vector<SealFinding>* findings :
         {&report.changed, &report.removed, &report.added, &report.badSeals})
        std::erase_if(*findings, [&days](const SealFinding& finding) { return !days.Holds(finding.date); });
    report.reach.firstSealed = firstSealed;
    for (const SealedRecordRow& row : rows) {
        if (!days.Holds(row.date))
            continue;
        ++report.rows;
        // Each counted row lands in exactly one group. With a first sealed row of 100, an unproven
        // row 90 is older than the seals and an unproven row 120 is added. A firstSealed of 0
        // means no row was ever placed, so none can be called added.
        if (proven.contains(row.id))
            ++report.sealed;
        else if (firstSealed == 0 || row.id < firstSealed)
            ++report.unsealedBefore;
        else
            report.added.push_back(FromRow(row, 0, QStringLiteral("no trusted seal covers it")));
    }
    return report;
}

namespace {

// Zero IDs and places and empty dates are left out, giving for example: changed: row 7 place 12
// (2024-01-02 10:00:00): and the reason.
QString FindingLine(const char* what, const SealFinding& finding)
{
    QString line = QString::fromLatin1(what);
    if (finding.id != 0)
        line += QStringLiteral(" row %1").arg(finding.id);
    if (finding.place != 0)
        line += QStringLiteral(" place %1").arg(finding.place);
    if (!finding.date.isEmpty())
        line += QStringLiteral(" (%1 %2)")
                    .arg(QString::fromLatin1(finding.date), QString::fromLatin1(finding.time));
    return line + QStringLiteral(": ") + finding.why;
}

} // namespace

QString SealReportText(const SealReport& report)
{
    QStringList lines;
    lines << QStringLiteral("%1 rows, %2 sealed, %3 older than the first seal")
                 .arg(report.rows)
                 .arg(report.sealed)
                 .arg(report.unsealedBefore);
    for (const SealFinding& finding : report.changed)
        lines << FindingLine("changed:", finding);
    for (const SealFinding& finding : report.removed)
        lines << FindingLine("removed:", finding);
    for (const SealFinding& finding : report.added)
        lines << FindingLine("added:", finding);
    for (const SealFinding& finding : report.badSeals)
        lines << FindingLine("bad seal:", finding);
    // Rows older than the first seal do not count against the record.
    lines << (report.Intact() ? QStringLiteral("the record is intact")
                              : QStringLiteral("the record is NOT intact"));
    return lines.join(u'\n') + u'\n';
}

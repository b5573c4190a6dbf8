/*
 * Builds small sealed records in memory, tampers with them, and checks what the verifier names. A
 * record grows cycle by cycle: the rows and the chain items are made from the same values, and the
 * chain head carries the place and hash from one cycle to the next. Most tests then change the
 * rows or the seals and verify them against the trusted key, with or without a witness. The last
 * tests cut the same record at a checkpoint, so that the newer part is checked from where the
 * verified part ended.
 */
#include "SealVerifier.h"
#include "ChainWriter.h"
#include "SealReportJson.h"
#include "SealTail.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A record of five readings in three cycles, with one older row than the
// first seal and an event of the audit trail, sealed by one key.
struct SealedRecord {
    // Declared before the key, whose initializer asks this folder for its path. Should the key not
    // be made, std::get throws and the test ends there.
    QTemporaryDir folder;
    SealKey key = std::get<SealKey>(SealKey::LoadOrMake(folder.filePath(QStringLiteral("seal.key"))));
    std::vector<SealedRecordRow> rows;
    std::vector<SealRow> seals;
    // The place and hash the chain has reached. Cycle moves it on, so cycles must run in the order
    // their readings are meant to stand in the chain.
    ChainHead head;

    SealedRecord()
    {
        rows.push_back({1, "2026-12-29", "23:55:00", "4.0"}); // before sealing began
        // The event takes place 1 and reading 2 takes place 2. From there each reading's ID equals
        // its place, up to 6, which is why the tests can use one number for both.
        Cycle({{2, "00:00:00", "4.5"}}, "logger started: interval 300 s");
        Cycle({{3, "00:05:00", "5.0"}, {4, "00:10:00", "9.5"}}, nullptr);
        Cycle({{5, "00:15:00", "5.5"}, {6, "00:20:00", "5.0"}}, nullptr);
    }

    struct Taken {
        std::int64_t id;
        const char* time;
        const char* temperature;
    };
    // Stores one cycle: its readings become rows and chain items, and the seal rows that come back
    // are kept. An event goes in first, so it takes the place before the cycle's readings; null
    // means the cycle has none. Row and item must get the same date, time and temperature, or an
    // untouched record would not verify.
    void Cycle(std::initializer_list<Taken> taken, const char* event)
    {
        std::vector<ChainItem> items;
        if (event != nullptr)
            items.push_back({false, event, 0});
        for (const Taken& t : taken) {
            rows.push_back({t.id, "2026-12-30", t.time, t.temperature});
            items.push_back({true, ReadingDetail("2026-12-30", t.time, t.temperature), t.id});
        }
        // A cycle ends in one checkpoint, so the three cycles leave checkpoints at places 2, 4 and
        // 6. In seal rows that is 4, 5 and 5: two for each reading, one for the event, one for
        // each checkpoint.
        for (SealRow& row : ExtendChain(head, key, items))
            seals.push_back(std::move(row));
    }
    [[nodiscard]] TrustedKeys Trusted() const { return {{key.Chain(), key.PublicKey()}}; }
    // The ID must be in the record: the search result is dereferenced without a look at the end.
    // The reference holds only until rows are added or erased.
    SealedRecordRow& Row(std::int64_t id) { return *std::ranges::find(rows, id, &SealedRecordRow::id); }
    void Erase(std::int64_t id)
    {
        std::erase_if(rows, [id](const auto& row) { return row.id == id; });
    }
    // A place alone is not enough to find a seal row. Place 4 has three of them: the reading, its
    // placement and the checkpoint. The pair asked for must exist.
    SealRow& Seal(std::int64_t place, const char* kind)
    {
        return *std::ranges::find_if(seals,
                                     [&](const SealRow& s) { return s.place == place && s.kind == kind; });
    }
    // Trusts this record's own key. Without a witness, the verifier has only the rows and the
    // seals to go by.
    [[nodiscard]] SealReport Verify(const std::optional<SealWitness>& witness = std::nullopt) const
    {
        return VerifySeals(rows, seals, Trusted(), witness);
    }
};

// Turns findings into plain numbers to compare: the record ID where there is one, else the place
// with a minus sign. A finding at place 3 without an ID becomes -3, so it cannot be taken for row
// 3.
std::vector<std::int64_t> Ids(const std::vector<SealFinding>& findings)
{
    std::vector<std::int64_t> ids;
    for (const SealFinding& finding : findings)
        ids.push_back(finding.id != 0 ? finding.id : -finding.place);
    return ids;
}

} // namespace

TEST(SealVerifier, AnIntactRecordSaysSoAndCountsTheRowsBeforeTheFirstSeal)
{
    const SealedRecord record;
    const SealReport report = record.Verify();
    EXPECT_TRUE(report.Intact()) << SealReportText(report).toStdString();
    // Six rows are five sealed readings and row 1, stored before the first cycle.
    EXPECT_EQ(report.rows, 6);
    EXPECT_EQ(report.sealed, 5);
    EXPECT_EQ(report.unsealedBefore, 1);
    const std::string json = SealReportJson(report);
    // Only the start of the JSON is compared. The chain's place is 6 because the event takes a
    // place too: one event and five readings. The first sealed number is 2, the ID of the oldest
    // sealed row.
    EXPECT_TRUE(json.starts_with(
        R"({"intact":true,"rows":6,"sealed":5,"unsealed_before":1,"changed":[],"removed":[],"added":[],)"
        R"("bad_seals":[],"reach":{"chains":[{"chain":")" +
        record.key.Chain().toStdString() + R"(","place":6,"hash":")" + record.head.hash.toStdString() +
        R"("}],"first_sealed":2,)"))
        << json;
}

// Read back, as the web server goes on from a verdict the verifier made.
TEST(SealVerifier, AReportReadBackFromItsJsonIsTheSameReport)
{
    SealedRecord record;
    // One row changed and one removed give the report findings to carry through the JSON, not just
    // empty lists.
    record.Row(4).temperature = "4.5";
    record.Erase(3);
    SealReport report = record.Verify();
    report.reach.lastId = 6;
    // Too large for 32 bits, and the digest sum below is too large for a signed 64-bit number or
    // for a double to hold exactly. A reader that narrowed either one would give back another
    // report.
    report.reach.lastSeq = (std::int64_t(1) << 40) + 3;
    report.reach.rows = {6, 0xfffffffffffffff0u};
    report.reach.seals = {17, 12345};
    const auto back = SealReportFromJson(QByteArray::fromStdString(SealReportJson(report)));
    ASSERT_TRUE(back);
    EXPECT_EQ(SealReportJson(*back), SealReportJson(report));
    EXPECT_EQ(back->changed.front().why, report.changed.front().why);
    // From no text at all to a nearly complete report whose digest is malformed: each must be
    // refused, not read as a report with defaults in the gaps.
    for (const char* bad : {"", "{}", R"({"rows":1})", R"({"rows":1,"reach":{"rows_digest":"1"}})"})
        EXPECT_FALSE(SealReportFromJson(bad)) << bad;
}

// Each tampering, and what the verifier names: record IDs, or a chain's
// places as negative numbers.
TEST(SealVerifier, FindsEachRowChangedRemovedOrAddedByItsId)
{
    // One way to tamper and the numbers Ids must give for each list of findings. The lists are
    // compared whole, so a finding too many fails as well as one too few.
    struct Case {
        const char* what;
        std::function<void(SealedRecord&)> tamper;
        std::vector<std::int64_t> changed, removed, added, badSeals;
    };
    const std::vector<Case> cases = {
        {"a temperature changed", [](SealedRecord& r) { r.Row(4).temperature = "4.5"; }, {4}, {}, {}, {}},
        {"a date moved", [](SealedRecord& r) { r.Row(2).date = "2026-12-31"; }, {2}, {}, {}, {}},
        {"a row deleted", [](SealedRecord& r) { r.Erase(3); }, {}, {-3}, {}, {}},
        {"a row inserted by hand",
         [](SealedRecord& r) {
             // No seal row goes with it. Row 1 has none either, but that one is older than the
             // first sealed row and is only counted; row 7 comes after sealing began and is named
             // as added.
             r.rows.push_back({7, "2026-12-30", "00:21:00", "5.0"});
         },
         {},
         {},
         {7},
         {}},
        {"a seal rewritten to fit a changed row",
         [](SealedRecord& r) {
             // Row, detail and hash are made to agree, and the new hash follows correctly from
             // place 5. What gives it away is the checkpoint at place 6, which was signed over the
             // old hash. That signature covers places 5 and 6 together, hence two changed rows.
             r.Row(6).temperature = "3.0";
             SealRow& seal = r.Seal(6, "reading");
             seal.detail = "2026-12-30 00:20:00 3.0";
             seal.hash = NextHash(r.Seal(5, "reading").hash, ReadingText(seal.detail));
         },
         // Rows one checkpoint covers cannot be told apart: both named.
         {5, 6},
         {},
         {},
         {-6}},
        {"a reading's seal and row both deleted",
         [](SealedRecord& r) {
             r.Erase(5);
             // Takes the reading and its placement at place 5. The checkpoint that covers them
             // stands at place 6 and stays, so the gap between places 4 and 6 shows.
             std::erase_if(r.seals, [](const SealRow& s) { return s.place == 5 && s.kind != "check"; });
         },
         {},
         {-5},
         {},
         {}},
        // The newest checkpoint's: what it alone covered is proven no more.
        {"the newest checkpoint's signature altered",
         [](SealedRecord& r) {
             QByteArray& signature = r.Seal(6, "check").signature;
             // Picks a character that differs from the one there, so the signature changes
             // whatever it was. The checkpoint at place 4 still proves rows 2 to 4; only rows 5
             // and 6 lose their proof.
             signature[0] = signature[0] == 'a' ? 'b' : 'a';
         },
         {},
         {},
         {5, 6},
         {-6}},
        {"a second row placed at a sealed reading's place",
         [](SealedRecord& r) {
             // Same date, time and temperature as row 4, so its text fits the hash at place 4. Row
             // 4 is still there and holds that place, so the newcomer is the one named.
             r.rows.push_back({8, "2026-12-30", "00:10:00", "9.5"});
             r.seals.push_back(PlacementOf(r.key.Chain(), 4, 8));
         },
         {},
         {},
         {8},
         {}},
    };
    for (const Case& c : cases) {
        // A new record for each case, so that no tampering carries over into the next.
        SealedRecord record;
        c.tamper(record);
        const SealReport report = record.Verify();
        const std::string text = c.what + std::string("\n") + SealReportText(report).toStdString();
        EXPECT_FALSE(report.Intact()) << text;
        EXPECT_EQ(Ids(report.changed), c.changed) << text;
        EXPECT_EQ(Ids(report.removed), c.removed) << text;
        EXPECT_EQ(Ids(report.added), c.added) << text;
        EXPECT_EQ(Ids(report.badSeals), c.badSeals) << text;
    }
}

TEST(SealVerifier, AnOlderCheckpointTheNewestVouchesForIsCheckedOnlyWhereTheChainBreaks)
{
    // Its signature vandalized alone: every reading is still proven by the
    // newest signature, over a chain that holds.
    SealedRecord record;
    // Place 4 ends the second cycle. The checkpoint at place 6 is newer, and its signature reaches
    // back over the chain to cover place 4 as well.
    QByteArray& signature = record.Seal(4, "check").signature;
    signature[0] = signature[0] == 'a' ? 'b' : 'a';
    EXPECT_TRUE(record.Verify().Intact());
    // Where the chain breaks after it, every signature is checked, and that
    // one is named.
    record.Seal(6, "reading").hash = QByteArray(64, 'f');
    // Set to the same value as the reading at place 6, so the two agree with each other, but
    // neither follows from place 5 any more.
    record.Seal(6, "check").hash = QByteArray(64, 'f');
    const SealReport broken = record.Verify();
    EXPECT_FALSE(broken.Intact());
    const std::vector<std::int64_t> bad = Ids(broken.badSeals);
    // Only place 4 is looked for, since the broken end of the chain may be named beside it.
    EXPECT_NE(std::ranges::find(bad, -4), bad.end()) << SealReportText(broken).toStdString();
}

TEST(SealVerifier, TrustsOnlyTheKeysGivenAndNeverOneTheDatabaseNames)
{
    const SealedRecord record;
    const SealedRecord other; // another key, not the one that signed
    // The other record's key is listed under its own chain, so the chain in these seals has no
    // trusted key at all. The three checkpoints at 2, 4 and 6 are then bad and none of the five
    // readings is proven.
    const SealReport report = VerifySeals(record.rows, record.seals, other.Trusted(), std::nullopt);
    EXPECT_FALSE(report.Intact());
    EXPECT_EQ(Ids(report.badSeals), (std::vector<std::int64_t>{-2, -4, -6}));
    EXPECT_EQ(report.added.size(), 5u);
    EXPECT_EQ(report.sealed, 0);
}

TEST(SealVerifier, ARestoredRowVerifiesAndTheNewestRemovedOnlyAWitnessFinds)
{
    SealedRecord record;
    // A server lost row 6 and got it stored again, as ID 9, placed anew.
    record.Erase(6);
    record.rows.push_back({9, "2026-12-30", "00:20:00", "5.0"});
    // The reading's seal at place 6 was never removed, so a row with the same text fits it again.
    // The new placement only ties that place to ID 9; no hash or signature has to change.
    record.seals.push_back(PlacementOf(record.key.Chain(), 6, 9));
    EXPECT_TRUE(record.Verify().Intact()) << SealReportText(record.Verify()).toStdString();

    // The newest cycle gone with its seals: the chain alone cannot tell...
    const SealWitness witness{record.head.place, record.head.hash};
    record.Erase(9);
    record.Erase(5);
    // Cuts right after the checkpoint at place 4. What is left is a shorter chain that ends in a
    // valid signature, with no gap to show that more once followed.
    std::erase_if(record.seals, [](const SealRow& s) { return s.place >= 5; });
    EXPECT_TRUE(record.Verify().Intact());
    // ...the witness kept outside the database can.
    const SealReport report = record.Verify(witness);
    EXPECT_EQ(Ids(report.removed), (std::vector<std::int64_t>{-6}));
    // A place the chain still has, with a hash it never had there: that is a bad seal, not a
    // removed row. The next check gives the same place its real hash, and the record is intact.
    const auto wrong = ParseWitness(QStringLiteral("4:") + QString(64, u'a'));
    ASSERT_TRUE(wrong);
    EXPECT_EQ(Ids(record.Verify(wrong).badSeals), (std::vector<std::int64_t>{-4}));
    EXPECT_TRUE(record.Verify(SealWitness{4, record.Seal(4, "check").hash}).Intact());
    // A witness is a place, a colon and a hash, as in the 64-digit one above. Each of these falls
    // short: nothing at all, no hash, a place that is no number, place zero, a hash that is not
    // hexadecimal.
    for (const char* bad : {"", "4", "x:abc",
                            "0:"
                            "aaaa",
                            "4:zz"})
        EXPECT_FALSE(ParseWitness(QString::fromLatin1(bad))) << bad;
}

namespace {

// The record verified up to row 4 and place 4, and what was stored after.
struct VerifiedThenTail {
    SealedRecord record;
    SealReport verified;
    SealedRead tail;
    // IDs that an earlier check left unsealed. A row that is still unsealed and listed here has
    // had its time.
    std::set<std::int64_t> waited;

    VerifiedThenTail()
    {
        SealedRead before;
        // The cut at 4 falls on a checkpoint, so the first part ends in a signature of its own. It
        // gets rows 1 to 4 and nine seal rows; rows 5 and 6 and five seal rows are left for the
        // tail.
        for (const SealedRecordRow& row : record.rows)
            (row.id <= 4 ? before.rows : tail.rows).push_back(row);
        for (const SealRow& seal : record.seals)
            (seal.place <= 4 ? before.seals : tail.seals).push_back(seal);
        before.lastId = 4;
        before.lastSeq = 9;
        // The counts are the real ones, four rows and nine seal rows, but the sums are made-up
        // round numbers. They only have to match between the two reads and add up.
        before.rowsDigest = {4, 400};
        before.sealsDigest = {9, 900};
        verified = VerifySeals(before.rows, before.seals, record.Trusted(), std::nullopt);
        // Must come after VerifySeals, whose result replaces the whole report, its reach included.
        MarkRead(before, verified.reach);
        tail.lastId = 6;
        tail.lastSeq = 14;
        tail.rowsDigest = {2, 200};
        tail.sealsDigest = {5, 500};
        // What the tail's read found when it went over the older rows once more. Equal to the
        // digest kept in the reach, it says the verified part is unchanged; the cases below upset
        // just this.
        tail.rowsBefore = before.rowsDigest;
        tail.sealsBefore = before.sealsDigest;
    }
    [[nodiscard]] TailCheck Check() const { return CheckTail(verified, tail, record.Trusted(), waited); }
};

} // namespace

TEST(SealTail, TheRowsAfterAVerifiedRecordGoOnFromItsChainsAsTheWholeRecordWould)
{
    const VerifiedThenTail split;
    const TailCheck check = split.Check();
    // False means the tail was enough and its report can stand for the whole record. The rest of
    // this test would mean nothing otherwise.
    ASSERT_FALSE(check.whole);
    EXPECT_TRUE(check.waiting.empty());
    SealReport whole = split.record.Verify();
    EXPECT_EQ(check.report.rows, whole.rows);
    EXPECT_EQ(check.report.sealed, whole.sealed);
    EXPECT_EQ(check.report.unsealedBefore, whole.unsealedBefore);
    EXPECT_TRUE(check.report.Intact());
    const SealReach& reach = check.report.reach;
    EXPECT_EQ(reach.heads.at(split.record.key.Chain()).hash,
              whole.reach.heads.at(split.record.key.Chain()).hash);
    EXPECT_EQ(reach.heads.at(split.record.key.Chain()).place, 6);
    // Kept from the verified part: the tail starts at row 5 and could not know it.
    EXPECT_EQ(reach.firstSealed, 2);
    EXPECT_EQ(std::tie(reach.lastId, reach.lastSeq), std::tuple(6, 14));
    // Counts and sums are added across the cut: 4 + 2 rows and 400 + 200, and below that 9 + 5
    // seal rows and 900 + 500.
    EXPECT_EQ(reach.rows, (SealDigest{6, 600}));
    EXPECT_EQ(reach.seals, (SealDigest{14, 1400}));
}

// What only the whole record can say, and the rows given the time a cycle
// takes to seal what it stored.
TEST(SealTail, WhatTouchesTheVerifiedRecordOrFindsAFaultSendsForTheWholeCheck)
{
    struct Case {
        const char* what;
        std::function<void(VerifiedThenTail&)> change;
        bool whole;
        std::set<std::int64_t> waiting;
    };
    const std::vector<Case> cases = {
        {"a verified row changed", [](VerifiedThenTail& s) { s.tail.rowsBefore.sum += 1; }, true, {}},
        {"a verified row deleted", [](VerifiedThenTail& s) { --s.tail.rowsBefore.count; }, true, {}},
        {"a verified seal row changed", [](VerifiedThenTail& s) { s.tail.sealsBefore.sum -= 1; }, true, {}},
        {"a verified reading stored again",
         [](VerifiedThenTail& s) {
             // Its place lies in the verified part, and the tail alone cannot tell whether row 4
             // is still there. So this may be a restored row or a second one, and only the whole
             // check can decide.
             s.tail.rows.push_back({9, "2026-12-30", "00:10:00", "9.5"});
             s.tail.seals.push_back(PlacementOf(s.record.key.Chain(), 4, 9));
         },
         true,
         {}},
        {"a newer row changed",
         [](VerifiedThenTail& s) { s.tail.rows.back().temperature = "2.0"; },
         true,
         {}},
        {"a newer row stored, its seal not yet",
         [](VerifiedThenTail& s) {
             s.tail.rows.push_back({7, "2026-12-30", "00:25:00", "5.0"});
         },
         false,
         {7}},
        {"still not sealed a check later",
         [](VerifiedThenTail& s) {
             s.tail.rows.push_back({7, "2026-12-30", "00:25:00", "5.0"});
             // The same row as in the case before. Only the memory of an earlier wait turns
             // patience into a whole check.
             s.waited = {7};
         },
         true,
         {7}},
    };
    for (const Case& c : cases) {
        VerifiedThenTail split;
        c.change(split);
        const TailCheck check = split.Check();
        EXPECT_EQ(check.whole, c.whole) << c.what;
        // With a whole check due, the tail's report and its waiting list are not looked at.
        if (c.whole)
            continue;
        EXPECT_EQ(check.waiting, c.waiting) << c.what;
        // Waiting: counted once sealed, and read again from the same reach.
        EXPECT_TRUE(check.report.Intact()) << c.what;
        EXPECT_EQ(check.report.rows, 6) << c.what;
        // Not 6, although rows 5 and 6 are sealed and counted: the next read starts after row 4
        // and takes in 5, 6 and 7 together.
        EXPECT_EQ(check.report.reach.lastId, 4) << c.what;
    }
}

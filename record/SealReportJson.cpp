/*
 * Turns a seal report into JSON text and reads such text back, so that a later check can go on
 * from the reach it holds. Writing is plain string building, with JsonText doing the numbers and
 * the quoting; reading goes through Qt's JSON classes. The helpers for the two directions mirror
 * each other and their key names have to agree: a key renamed on one side alone reads back as
 * zero, as empty or as no report at all.
 */
#include "SealReportJson.h"

#include "JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// With byPlace the id is left out, which suits findings about a place in a chain rather than a
// row; FindingsOf then reads the id back as 0, the value for no row.
std::string FindingsJson(const std::vector<SealFinding>& findings, bool byPlace)
{
    std::string text = "[";
    for (const SealFinding& finding : findings) {
        // The opening bracket is one character, so a longer text already holds an entry and needs
        // a comma.
        if (text.size() > 1)
            text += ',';
        text += byPlace ? "{\"place\":" + JsonText::Integer(finding.place)
                        : "{\"id\":" + JsonText::Integer(finding.id) +
                              ",\"place\":" + JsonText::Integer(finding.place);
        text += ",\"date\":" + JsonText::String(QString::fromLatin1(finding.date)) +
                ",\"time\":" + JsonText::String(QString::fromLatin1(finding.time)) +
                ",\"why\":" + JsonText::String(finding.why) + '}';
    }
    return text + ']';
}

// Sums go as text: a JSON number is a double to most readers.
std::string DigestJson(const SealDigest& digest)
{
    // A count of 3 and a sum of 40 become 3:40, the form DigestOf takes apart.
    return JsonText::String(QStringLiteral("%1:%2").arg(digest.count).arg(digest.sum));
}

std::string ReachJson(const SealReach& reach)
{
    std::string chains = "[";
    for (const auto& [chain, head] : reach.heads) {
        if (chains.size() > 1)
            chains += ',';
        chains += "{\"chain\":" + JsonText::String(QString::fromLatin1(chain)) +
                  ",\"place\":" + JsonText::Integer(head.place) +
                  ",\"hash\":" + JsonText::String(QString::fromLatin1(head.hash)) + '}';
    }
    return "{\"chains\":" + chains + "],\"first_sealed\":" + JsonText::Integer(reach.firstSealed) +
           ",\"last_id\":" + JsonText::Integer(reach.lastId) +
           ",\"last_seq\":" + JsonText::Integer(reach.lastSeq) +
           ",\"rows_digest\":" + DigestJson(reach.rows) + ",\"seals_digest\":" + DigestJson(reach.seals) +
           '}';
}

// A value that is missing or not a number gives 0, so a caller that must know the difference tests
// isDouble as well. Whole numbers are exact up to 2^53.
std::int64_t Integer(const QJsonValue& value) { return static_cast<std::int64_t>(value.toDouble()); }

std::optional<SealDigest> DigestOf(const QJsonValue& value)
{
    // A missing value becomes an empty string, which splits into one part and so gives no digest.
    // Both halves must parse: 3:40 passes, while 3: and 3:40:1 do not.
    const QStringList parts = value.toString().split(u':');
    bool counted = false;
    bool summed = false;
    SealDigest digest;
    if (parts.size() == 2) {
        digest.count = parts[0].toLongLong(&counted);
        digest.sum = parts[1].toULongLong(&summed);
    }
    return counted && summed ? std::optional(digest) : std::nullopt;
}

std::vector<SealFinding> FindingsOf(const QJsonValue& value)
{
    std::vector<SealFinding> findings;
    for (const QJsonValue entry : value.toArray()) {
        const QJsonObject finding = entry.toObject();
        findings.push_back({Integer(finding[u"id"]), Integer(finding[u"place"]),
                            finding[u"date"].toString().toLatin1(), finding[u"time"].toString().toLatin1(),
                            finding[u"why"].toString()});
    }
    return findings;
}

std::optional<SealReach> ReachOf(const QJsonObject& object)
{
    SealReach reach;
    for (const QJsonValue entry : object[u"chains"].toArray()) {
        const QJsonObject head = entry.toObject();
        reach.heads[head[u"chain"].toString().toLatin1()] = {Integer(head[u"place"]),
                                                             head[u"hash"].toString().toLatin1()};
    }
    reach.firstSealed = Integer(object[u"first_sealed"]);
    reach.lastId = Integer(object[u"last_id"]);
    reach.lastSeq = Integer(object[u"last_seq"]);
    const auto rows = DigestOf(object[u"rows_digest"]);
    const auto seals = DigestOf(object[u"seals_digest"]);
    // Integer turns an absent mark into 0, which would pass for a real one; a reach that lacks a
    // mark or a digest is refused whole.
    const bool marked =
        object[u"first_sealed"].isDouble() && object[u"last_id"].isDouble() && object[u"last_seq"].isDouble();
    if (!rows || !seals || !marked)
        return std::nullopt;
    reach.rows = *rows;
    reach.seals = *seals;
    return reach;
}

} // namespace

std::string SealReportJson(const SealReport& report)
{
    return std::string("{\"intact\":") + (report.Intact() ? "true" : "false") +
           ",\"rows\":" + JsonText::Integer(report.rows) + ",\"sealed\":" + JsonText::Integer(report.sealed) +
           ",\"unsealed_before\":" + JsonText::Integer(report.unsealedBefore) +
           ",\"changed\":" + FindingsJson(report.changed, false) +
           ",\"removed\":" + FindingsJson(report.removed, false) +
           ",\"added\":" + FindingsJson(report.added, false) +
           ",\"bad_seals\":" + FindingsJson(report.badSeals, true) + ",\"reach\":" + ReachJson(report.reach) +
           "}";
}

std::optional<SealReport> SealReportFromJson(const QByteArray& json)
{
    // Text that does not parse gives an empty object here, so the reach lacks its digests and
    // nothing is returned. The intact key is not read, since Intact() works it out from the lists.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    const auto reach = ReachOf(object[u"reach"].toObject());
    if (!reach || !object[u"rows"].isDouble())
        return std::nullopt;
    SealReport report;
    report.rows = Integer(object[u"rows"]);
    report.sealed = Integer(object[u"sealed"]);
    report.unsealedBefore = Integer(object[u"unsealed_before"]);
    report.changed = FindingsOf(object[u"changed"]);
    report.removed = FindingsOf(object[u"removed"]);
    report.added = FindingsOf(object[u"added"]);
    report.badSeals = FindingsOf(object[u"bad_seals"]);
    report.reach = *reach;
    return report;
}

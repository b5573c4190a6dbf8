/*
 * Answers web requests about thermometer records with JSON, CSV, PDF or the files of the page.
 * Answer picks a handler by path; the handler turns the request's parameters into values through
 * helpers that return either the value or a finished refusal, which it passes on unchanged. With
 * the parameters accepted, it takes a snapshot of the table's record from the cache and works on
 * that alone for the readings. JSON is put together as text, piece by piece: helpers whose result
 * begins with a comma continue an object that the caller has opened and must close.
 */
#include "WebApi.h"

#include "OperatorApi.h"
#include "PageFiles.h"
#include "ReportMaker.h"
#include "SealVerdicts.h"

#include "DailyFigures.h"
#include "HistoryReader.h"
#include "JsonText.h"
#include "PreviousPeriod.h"
#include "RecordTable.h"
#include "ThermostatTime.h"
#include "ZoneClock.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <variant>

namespace {

using JsonText::Integer;
using JsonText::Number;

WebAnswer Text(int status, const QString& line) { return LineAnswer(status, line); }

// The status is 200 here; a caller that needs another one sets it on the answer afterwards, as
// Verify does with 202.
WebAnswer Json(std::string body)
{
    return {200, QByteArrayLiteral("application/json"), std::move(body) + '\n'};
}

// A parameter's value, or the answer that refuses the request.
template <typename T> using Or = std::variant<T, WebAnswer>;

std::string Iso(std::int64_t instant, ZoneClock& clock)
{
    char iso[32];
    // FormatIso returns the length it wrote, and the text is cut to that. The quotes are added
    // here, so callers insert the result as a finished JSON value.
    return '"' + std::string(iso, static_cast<std::size_t>(FormatIso(instant, clock, iso))) + '"';
}

ZoneClock ClockOf(const RecordCache& cache) { return ZoneClock(cache.ZoneId()); }

// A text, or null where there is none.
std::string TextOrNull(const QString& text)
{
    // JSON readers cannot tell an empty text from a missing one: both arrive as null.
    return text.isEmpty() ? std::string("null") : JsonText::String(text);
}

// ", "alarms": [{"alarm", "kind", "since", "value", "cleared",
// "acknowledged", "by", "comment"}, ...]": the table's open alarms, oldest
// first.
std::string AlarmsJson(std::span<const OpenAlarm> alarms, ZoneClock& clock)
{
    std::string json = ", \"alarms\": [";
    for (std::size_t i = 0; i < alarms.size(); ++i) {
        const OpenAlarm& alarm = alarms[i];
        // Whether an alarm is acknowledged is not a field of its own: it follows from
        // acknowledgedBy, so an alarm with a comment but no name counts as not acknowledged.
        json += std::string(i == 0 ? "" : ", ") + "{\"alarm\": " + Integer(alarm.alarm) +
                ", \"kind\": " + JsonText::String(AlarmKindName(alarm.kind)) +
                ", \"since\": " + Iso(alarm.since.toSecsSinceEpoch(), clock) +
                ", \"value\": " + TextOrNull(alarm.value) +
                ", \"cleared\": " + (alarm.cleared ? "true" : "false") +
                ", \"acknowledged\": " + (alarm.acknowledgedBy.isEmpty() ? "false" : "true") +
                ", \"by\": " + TextOrNull(alarm.acknowledgedBy) +
                ", \"comment\": " + TextOrNull(alarm.comment) + '}';
    }
    return json + ']';
}

// {"table", "name", "place", "alarms", "celsius", "time", "age_seconds",
// "th", "tl"} of the newest reading, with the thresholds in force when it
// was taken.
std::string Newest(const QString& table, const RecordCache& cache, const History& record, ZoneClock& clock)
{
    const ThermometerName name = cache.Name(table);
    std::string json = "{\"table\": " + JsonText::String(table) + ", \"name\": " + TextOrNull(name.name) +
                       ", \"place\": " + TextOrNull(name.place) + AlarmsJson(cache.Alarms(table), clock);
    // Without a reading the object keeps the same keys, with null for what a reading would give;
    // the names and the open alarms are still reported.
    if (record.samples.empty())
        return json +
               ", \"celsius\": null, \"time\": null, \"age_seconds\": null, \"th\": null, \"tl\": null}";
    // Taking the last sample as the newest relies on the samples being in order of time.
    const Sample& newest = record.samples.back();
    const std::optional<ThresholdStep> inForce = InForceAt(record.thresholds, newest.t);
    // The age is this machine's clock less the reading's time: a reading at 1000 seen at 1060 is
    // 60 seconds old. A reading stamped ahead of this clock gives a negative age, which is passed
    // on as it is.
    return json + ", \"celsius\": " + Number(newest.celsius) + ", \"time\": " + Iso(newest.t, clock) +
           ", \"age_seconds\": " + Integer(QDateTime::currentSecsSinceEpoch() - newest.t) +
           ", \"th\": " + (inForce ? Number(inForce->th) : std::string("null")) +
           ", \"tl\": " + (inForce ? Number(inForce->tl) : std::string("null")) + '}';
}

// ", "thresholds": [[t, th, tl], ...], "above_th_seconds", "below_tl_seconds"":
// the thresholds' steps over a chart's range, and the time its readings
// (all of them, not the points drawn) spent past them.
std::string StepsJson(std::span<const ThresholdStep> steps, std::span<const Sample> inside,
                      std::chrono::seconds pace, std::int64_t from, std::int64_t to)
{
    const std::vector<ThresholdStep> over = StepsOver(steps, from, to);
    std::string json = ", \"thresholds\": [";
    for (std::size_t i = 0; i < over.size(); ++i)
        json += (i == 0 ? "[" : ", [") + Integer(over[i].t) + ", " + Number(over[i].th) + ", " +
                Number(over[i].tl) + ']';
    // Null and not 0: with no thresholds over the range there was nothing for the readings to be
    // past, which differs from readings that stayed within them.
    if (over.empty())
        return json + "], \"above_th_seconds\": null, \"below_tl_seconds\": null";
    const ThresholdTime past = TimePast(inside, steps, pace, to);
    return json + "], \"above_th_seconds\": " + Integer(past.aboveTh) +
           ", \"below_tl_seconds\": " + Integer(past.belowTl);
}

// A table name that passed IsTableName and its snapshot, which ChosenRecord has checked for null,
// so handlers dereference it without asking again.
struct Chosen {
    QString table;
    RecordCache::Snapshot record;
};

Or<Chosen> ChosenRecord(RecordCache& cache, const WebRequest& request, const QString& defaultTable)
{
    // Only a missing parameter takes the default; one given without a value is checked as it
    // stands.
    const QString table = request.parameter("table").value_or(defaultTable);
    // The name is checked before the cache is asked for it, and the refusal quotes at most 64
    // characters of what was sent.
    if (!IsTableName(table))
        return Text(400, QStringLiteral("table: \"%1\" is not a table name").arg(table.left(64)));
    auto record = cache.Record(table);
    // A record that could not be had is the server's trouble, 503; a table that does not exist,
    // the null snapshot below, is the request's, 400.
    if (const auto* failure = std::get_if<RecordCache::Failure>(&record))
        return Text(503, failure->text);
    auto snapshot = std::get<RecordCache::Snapshot>(std::move(record));
    if (!snapshot)
        return Text(400, QStringLiteral("table: the database has no record table named %1").arg(table));
    return Chosen{table, std::move(snapshot)};
}

// from and to as whole days, YYYY-MM-DD, as vorlane-history takes them.
Or<Period> Days(const WebRequest& request, ZoneClock& clock)
{
    std::optional<QDate> first;
    std::optional<QDate> last;
    // Each turn pairs a parameter's name with the variable it fills, so both ends share one parse
    // and one refusal. A missing parameter leaves its end empty, which DaysPeriod receives as an
    // open end.
    for (const auto& [name, day] : {std::pair{"from", &first}, std::pair{"to", &last}}) {
        const std::optional<QString> text = request.parameter(name);
        if (text && !(*day = ParseDay(*text)))
            return Text(400, QStringLiteral("%1: \"%2\" is not a day as YYYY-MM-DD")
                                 .arg(QString::fromLatin1(name), text->left(40)));
    }
    // The same day at both ends is allowed and asks for that one day.
    if (first && last && *first > *last)
        return Text(400, QStringLiteral("from comes after to"));
    return DaysPeriod(first, last, clock);
}

// A table's record and the days asked for (/api/summary, /export.csv).
struct RecordDays {
    Chosen chosen;
    Period days;
};

Or<RecordDays> ChosenDays(RecordCache& cache, const WebRequest& request, const QString& defaultTable,
                          ZoneClock& clock)
{
    // The days come first, so a malformed day is refused without asking the cache for a record.
    auto days = Days(request, clock);
    if (auto* refused = std::get_if<WebAnswer>(&days))
        return std::move(*refused);
    auto chosen = ChosenRecord(cache, request, defaultTable);
    if (auto* refused = std::get_if<WebAnswer>(&chosen))
        return std::move(*refused);
    return RecordDays{std::get<Chosen>(std::move(chosen)), std::get<Period>(days)};
}

// What a request for whole days finds: the table, its record, the days and
// their readings, in the record's zone.
struct DaysRead {
    // These are references to locals of OfDays, good only during the call that receives them. Work
    // that runs after the handler has returned, such as a stream, needs copies of its own, as Csv
    // makes.
    const QString& table;
    const History& record;
    const Period& days;
    const PeriodReadings& within;
    ZoneClock& clock;
};

// The answer made of the days a request asks for, or its refusal.
WebAnswer OfDays(RecordCache& cache, const WebRequest& request, const QString& defaultTable,
                 const std::function<WebAnswer(const DaysRead&)>& answer)
{
    ZoneClock clock = ClockOf(cache);
    auto asked = ChosenDays(cache, request, defaultTable, clock);
    if (auto* refused = std::get_if<WebAnswer>(&asked))
        return std::move(*refused);
    // The names refer into asked, which therefore has to stay in place until the answer is made.
    const auto& [chosen, days] = std::get<RecordDays>(asked);
    const PeriodReadings within = Within(*chosen.record, days, clock);
    return answer({chosen.table, *chosen.record, days, within, clock});
}

// An instant: Unix seconds, or an ISO 8601 date and time with its offset
// ("2026-03-07T09:00:00+01:00", "...Z"). A "+" left unencoded in the query
// arrives as a space, and is read as the "+" it was.
Or<std::optional<std::int64_t>> Instant(const WebRequest& request, const char* name)
{
    // Three outcomes: a refusal, an instant, or an empty optional when the parameter is absent.
    // The caller decides what an open end means.
    const std::optional<QString> given = request.parameter(name);
    if (!given)
        return std::optional<std::int64_t>();
    // Twelve digits at most keep toLongLong far from overflow. A time in milliseconds, 13 digits
    // today, does not match and goes on to the date parser instead of being taken for a distant
    // year.
    static const QRegularExpression seconds(QStringLiteral("^-?\\d{1,12}$"));
    if (seconds.match(*given).hasMatch())
        return std::optional<std::int64_t>(given->toLongLong());
    // So "2026-03-07T09:00:00 01:00" becomes "2026-03-07T09:00:00+01:00" again.
    const QString text = QString(*given).replace(u' ', u'+');
    const QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A date and time without an offset parses as local time, which would depend on the zone this
    // server runs in. It is refused, so the same request means the same instant on any machine.
    if (!when.isValid() || when.timeSpec() == Qt::LocalTime)
        return Text(400,
                    QStringLiteral("%1: \"%2\" is neither Unix seconds nor a date and time with its offset "
                                   "(2026-03-07T09:00:00+01:00)")
                        .arg(QString::fromLatin1(name), given->left(40)));
    return std::optional<std::int64_t>(when.toSecsSinceEpoch());
}

Or<int> Points(const WebRequest& request)
{
    const std::optional<QString> text = request.parameter("points");
    if (!text)
        return WebApi::kDefaultPoints;
    // The flag is false for an empty text, for one that is no whole number and for one too large
    // for an int, so those are refused together with numbers out of range. Both limits themselves
    // are allowed.
    bool whole = false;
    const int points = text->toInt(&whole);
    if (!whole || points < WebApi::kFewestPoints || points > WebApi::kMostPoints)
        return Text(400, QStringLiteral("points: takes a whole number from %1 to %2, not \"%3\"")
                             .arg(WebApi::kFewestPoints)
                             .arg(WebApi::kMostPoints)
                             .arg(text->left(40)));
    return points;
}

// The readings between from and to, and the same with the nearest one
// outside each edge, so an outage across an edge is found too.
struct Range {
    std::span<const Sample> inside;
    std::span<const Sample> around;
};

Range RangeOf(std::span<const Sample> samples, std::int64_t from, std::int64_t to)
{
    // Between has to return a part of samples itself, not a copy, also when nothing lies inside:
    // the distance between the two data pointers is what gives the position in the record.
    const std::span<const Sample> inside = Between(samples, from, to);
    const auto begin = static_cast<std::size_t>(inside.data() - samples.data());
    // One more reading on each side, as far as the record goes. With 100 samples and the 10 from
    // index 10 inside, first is 9 and last 21, so 12 samples are around. At the record's start or
    // end that side adds none.
    const std::size_t first = begin > 0 ? begin - 1 : 0;
    const std::size_t last = std::min(begin + inside.size() + 1, samples.size());
    return {inside, samples.subspan(first, last - first)};
}

// A chart of the readings between from and to: those inside, their pace
// and outages as the viewer finds them, the line and the band.
struct ChartSpan {
    // A view into the record's samples, not a copy: the snapshot must be kept for as long as the
    // chart is used.
    std::span<const Sample> inside;
    std::chrono::seconds pace{};
    std::vector<Outage> outages;
    std::vector<ChartPoint> line;
    std::vector<BandPoint> band;
};

ChartSpan ChartOf(std::span<const Sample> samples, std::int64_t from, std::int64_t to, std::size_t most)
{
    const auto [inside, around] = RangeOf(samples, from, to);
    // The order of steps matters: the pace comes from the readings inside alone, the outages need
    // that pace, and the line and the band need the outages. These three look at the wider set, so
    // that what crosses an edge is seen.
    ChartSpan chart{inside, Pace(inside), {}, {}, {}};
    chart.outages = FindOutages(around, chart.pace);
    chart.line = ChartLine(around, chart.outages, from, to, most);
    chart.band = ChartBand(around, chart.outages, from, to, most);
    return chart;
}

std::string Nullable(const std::optional<double>& value)
{
    return value ? Number(*value) : std::string("null");
}

// "[[t, celsius], ...]", a break's celsius null.
std::string LineJson(std::span<const ChartPoint> line)
{
    std::string json = "[";
    // A text one character long is still just the opening bracket, so that point is the first and
    // takes no comma.
    for (const ChartPoint& point : line)
        json += (json.size() == 1 ? "[" : ", [") + Integer(point.t) + ", " + Nullable(point.celsius) + ']';
    return json + ']';
}

// ", "low": [[t, celsius], ...], "high": [...]": the band under the line.
std::string BandJson(std::span<const BandPoint> band)
{
    std::string low = "[";
    std::string high = "[";
    for (const BandPoint& point : band) {
        // Both lists grow by one entry per turn, so the state of low decides the separator for
        // high too. It has to be read before low is added to.
        const std::string separator = low.size() == 1 ? "[" : ", [";
        low += separator + Integer(point.t) + ", " + Nullable(point.low) + ']';
        high += separator + Integer(point.t) + ", " + Nullable(point.high) + ']';
    }
    return ", \"low\": " + low + "], \"high\": " + high + ']';
}

// "[{"from", "to"}, ...]": the outages that touch the range.
std::string OutagesJson(std::span<const Outage> outages, std::int64_t from, std::int64_t to, ZoneClock& clock)
{
    std::string json = "[";
    for (const Outage& outage : outages) {
        // An outage that only touches an edge is kept. For a range from 1000 to 2000, one starting
        // at 900 and lasting 100 seconds ends at 1000 and stays; lasting 99 it is left out.
        if (outage.start + outage.length < from || outage.start > to)
            continue;
        // The times are the outage's own, not cut to the range, so "from" may lie before the range
        // and "to" after it.
        json += (json.size() == 1 ? "{\"from\": " : ", {\"from\": ") + Iso(outage.start, clock) +
                ", \"to\": " + Iso(outage.start + outage.length, clock) + '}';
    }
    return json + ']';
}

// ", "previous": [...], "previous_from", "previous_to", "previous_lowest",
// "previous_highest", "previous_mean"": the period before, its line thinned
// as the chart's own and moved onto it, and its figures from every reading.
std::string PreviousJson(std::span<const Sample> samples, std::int64_t from, std::int64_t to,
                         std::size_t most, ZoneClock& clock)
{
    PreviousPeriod previous(from, to, clock);
    // This needs the samples of the whole record, not those of the chart shown, since the earlier
    // period lies outside that chart's range.
    ChartSpan before = ChartOf(samples, previous.From(), previous.To(), most);
    // Only the line's points are moved, so that both lines can be drawn over one time axis. The
    // period's own ends are reported below as they were.
    for (ChartPoint& point : before.line)
        point.t = previous.Onto(point.t);
    const Summary figures = Summarise(before.inside, 0);
    const auto celsius = [](const std::optional<Extreme>& extreme) {
        return extreme ? Number(extreme->celsius) : std::string("null");
    };
    // Without readings in the earlier period its lowest, highest and mean are null, never 0, which
    // would read as a temperature.
    return ", \"previous\": " + LineJson(before.line) +
           ", \"previous_from\": " + Iso(previous.From(), clock) +
           ", \"previous_to\": " + Iso(previous.To(), clock) +
           ", \"previous_lowest\": " + celsius(figures.lowest) +
           ", \"previous_highest\": " + celsius(figures.highest) +
           ", \"previous_mean\": " + (figures.count > 0 ? Number(figures.mean) : std::string("null"));
}

// "attachment; filename="web_temperature1_2026-06-01_2026-06-30.csv"":
// named from the table and the days as read, never from the request's own
// bytes, where a day's separator could be a quote.
QByteArray Attachment(const QString& table, const WebRequest& request, const char* extension)
{
    QByteArray name = table.toLatin1();
    for (const char* bound : {"from", "to"}) {
        // A day is parsed and written out afresh. One that is missing adds nothing: with only
        // to=2026-06-30 the name is the table's followed by _2026-06-30 and the extension.
        if (const auto text = request.parameter(bound); text && ParseDay(*text))
            name += '_' + ParseDay(*text)->toString(Qt::ISODate).toLatin1();
    }
    return "attachment; filename=\"" + name + extension + '"';
}

} // namespace

WebAnswer LineAnswer(int status, const QString& line)
{
    return {status, QByteArrayLiteral("text/plain; charset=utf-8"), line.toStdString() + '\n'};
}

// reports, verdicts and operators may be null, which means that this server lacks the feature:
// Report and Verify then answer 404, and Answer passes over the operators' part.
WebApi::WebApi(RecordCache& cache, QString defaultTable, const ReportMaker* reports, SealVerdicts* verdicts,
               OperatorApi* operators)
    : m_cache(cache)
    , m_defaultTable(std::move(defaultTable))
    , m_reports(reports)
    , m_verdicts(verdicts)
    , m_operators(operators)
{
}

WebAnswer WebApi::Answer(const WebRequest& request) const
{
    using Handler = WebAnswer (WebApi::*)(const WebRequest&) const;
    // A new path needs its entry here and a mention in the 404 text below, which lists the paths
    // by hand.
    static const std::pair<const char*, Handler> kPaths[] = {
        {"/api/tables", &WebApi::Tables},   {"/api/latest", &WebApi::Latest},
        {"/api/summary", &WebApi::Summary}, {"/api/series", &WebApi::Series},
        {"/api/days", &WebApi::Days},       {"/export.csv", &WebApi::Csv},
        {"/report.pdf", &WebApi::Report},   {"/api/verify", &WebApi::Verify},
    };
    // The operators' part sees each request first, ahead of the check for GET and HEAD, so it can
    // take other methods. An empty result means the request is not its own, and the search goes
    // on.
    if (m_operators != nullptr) {
        if (auto answer = m_operators->Answer(request))
            return std::move(*answer);
    }
    const auto path = std::find_if(std::begin(kPaths), std::end(kPaths),
                                   [&request](const auto& entry) { return request.path == entry.first; });
    std::optional<WebAnswer> page = PageFile(request);
    // Looked at before the method, so a POST to an unknown path gets 404, and 405 is kept for
    // paths that exist.
    if (path == std::end(kPaths) && !page)
        return Text(404, QStringLiteral(
                             "no such page: the page is /, the API /api/tables, /api/latest, /api/summary, "
                             "/api/series, /api/days, /api/verify, /export.csv and /report.pdf"));
    if (request.method != "GET" && request.method != "HEAD") {
        WebAnswer refused = Text(405, QStringLiteral("only GET and HEAD"));
        // HTTP requires a 405 to name the methods that are allowed.
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
    }
    if (page)
        return std::move(*page);
    // path is a real entry here: with no page and no entry, the 404 above has already been
    // returned.
    return (this->*path->second)(request);
}

WebAnswer WebApi::Tables(const WebRequest&) const
{
    auto listed = m_cache.Tables();
    if (const auto* failure = std::get_if<RecordCache::Failure>(&listed))
        return Text(503, failure->text);
    const auto& listing = std::get<RecordCache::Listing>(listed);
    ZoneClock clock = ClockOf(m_cache);
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    std::string json = "{\"zone\": " + JsonText::String(QString::fromLatin1(clock.Zone().id())) +
                       ", \"zone_offset_seconds\": " + Integer(clock.OffsetAt(now)) +
                       ", \"server_offset_seconds\": ";
    std::string entries;
    // Stays empty, and is sent as null, when no table could be served. Otherwise the last table
    // served sets it, so one value stands for the whole list.
    std::optional<int> serverOffset;
    for (const QString& table : listing.tables) {
        // A table not read in time, set apart since, or dropped since the
        // list was read is left out; the others are served.
        auto record = m_cache.Record(table);
        const auto* snapshot = std::get_if<RecordCache::Snapshot>(&record);
        // Two different cases: a null pointer means the cache returned a failure, a null snapshot
        // that there is no such table.
        if (snapshot == nullptr || !*snapshot)
            continue;
        serverOffset = (*snapshot)->serverOffset;
        // The entries are gathered apart because the server's offset, known only after the loop,
        // is written ahead of them.
        entries += (entries.empty() ? "" : ", ") + Newest(table, m_cache, **snapshot, clock);
    }
    json += serverOffset ? Integer(*serverOffset) : std::string("null");
    // How old what is shown is, and why nothing newer could be read.
    json += ", \"read_at\": " +
            (listing.readAt.isValid() ? Iso(listing.readAt.toSecsSinceEpoch(), clock) : std::string("null")) +
            ", \"read_period_seconds\": " +
            Integer(std::chrono::ceil<std::chrono::seconds>(m_cache.ReadPeriod()).count()) + ", \"error\": " +
            (listing.error.isEmpty() ? std::string("null") : JsonText::String(listing.error)) +
            ", \"down_since\": " +
            (listing.downSince.isValid() ? Iso(listing.downSince.toSecsSinceEpoch(), clock)
                                         : std::string("null"));
    // "error" can stand beside a filled list: the answer is still 200, and the reader judges by
    // "read_at" and "down_since" how far to rely on it.
    return Json(json + ", \"tables\": [" + entries + "]}");
}

WebAnswer WebApi::Latest(const WebRequest& request) const
{
    auto chosen = ChosenRecord(m_cache, request, m_defaultTable);
    if (auto* refused = std::get_if<WebAnswer>(&chosen))
        return std::move(*refused);
    const auto& [table, record] = std::get<Chosen>(chosen);
    ZoneClock clock = ClockOf(m_cache);
    // The same object as one entry of /api/tables, since Newest makes both.
    return Json(Newest(table, m_cache, *record, clock));
}

WebAnswer WebApi::Summary(const WebRequest& request) const
{
    // As vorlane-history --summary finds it for the same days.
    return OfDays(m_cache, request, m_defaultTable, [this](const DaysRead& read) {
        // The time past the thresholds is counted up to now at the latest. For days that end at
        // 86400 while it is 50000, the end is 50000; an open end is now as well.
        const std::int64_t now = QDateTime::currentSecsSinceEpoch();
        return WebAnswer{
            200, QByteArrayLiteral("application/json"),
            PeriodSummaryJson(read.within.samples, read.within.unreadable, read.record.thresholds,
                              std::min(read.days.to.value_or(now), now), read.clock,
                              AlarmsWithin(m_cache.AlarmsRaised(read.table), read.days.from, read.days.to)) +
                '\n'};
    });
}

WebAnswer WebApi::Days(const WebRequest& request) const
{
    // As vorlane-history --days finds them for the same days.
    return OfDays(m_cache, request, m_defaultTable, [](const DaysRead& read) {
        // DaysOfPeriod gets the whole record besides the readings within the days.
        const std::vector<DayFigures> figures =
            DaysOfPeriod(read.record, read.within.samples, read.days, read.clock);
        return Json("{\"table\": " + JsonText::String(read.table) +
                    ", \"zone\": " + JsonText::String(QString::fromLatin1(read.clock.Zone().id())) +
                    ", \"days\": " + DaysJson(figures, read.clock) + '}');
    });
}

WebAnswer WebApi::Series(const WebRequest& request) const
{
    // The first is from, the second to; an empty one is an open end. All parameters are checked
    // before the record is asked for, so a bad request costs no read.
    std::optional<std::int64_t> bounds[2];
    for (int i = 0; i < 2; ++i) {
        auto instant = Instant(request, i == 0 ? "from" : "to");
        if (auto* refused = std::get_if<WebAnswer>(&instant))
            return std::move(*refused);
        bounds[i] = std::get<0>(instant);
    }
    if (bounds[0] && bounds[1] && *bounds[0] > *bounds[1])
        return Text(400, QStringLiteral("from comes after to"));
    auto points = Points(request);
    if (auto* refused = std::get_if<WebAnswer>(&points))
        return std::move(*refused);
    const std::optional<QString> compare = request.parameter("compare");
    // Any other value is refused, not ignored, so a misspelt request does not pass for a chart
    // without a comparison.
    if (compare && *compare != QLatin1String("previous"))
        return Text(400, QStringLiteral("compare: takes \"previous\", not \"%1\"").arg(compare->left(40)));
    auto chosen = ChosenRecord(m_cache, request, m_defaultTable);
    if (auto* refused = std::get_if<WebAnswer>(&chosen))
        return std::move(*refused);
    const auto& [table, record] = std::get<Chosen>(chosen);
    ZoneClock clock = ClockOf(m_cache);
    // The object is left open here; each return below adds its own closing brace.
    std::string json = "{\"table\": " + JsonText::String(table) +
                       ", \"zone\": " + JsonText::String(QString::fromLatin1(clock.Zone().id()));
    const std::vector<Sample>& samples = record->samples;
    // No readings and no end given leave no range to name. The keys are those of a full answer,
    // with null or an empty list, except that a comparison brings just an empty "previous" without
    // its period and figures.
    if (samples.empty() && !bounds[0] && !bounds[1])
        return Json(json +
                    ", \"from\": null, \"to\": null, \"pace_seconds\": null, \"points\": [], "
                    "\"low\": [], \"high\": [], \"outages\": [], \"thresholds\": [], "
                    "\"above_th_seconds\": null, \"below_tl_seconds\": null" +
                    std::string(compare ? ", \"previous\": []" : "") + '}');
    // An open end is the record's, or the other end when the record lies
    // wholly beyond it.
    const std::int64_t from = bounds[0].value_or(
        samples.empty() ? *bounds[1] : std::min(samples.front().t, bounds[1].value_or(INT64_MAX)));
    // For a record from 100 to 200, from=300 with an open end gives max(200, 300) = 300, so the
    // range is a single instant and never runs backwards.
    const std::int64_t to = bounds[1].value_or(samples.empty() ? from : std::max(samples.back().t, from));
    const auto most = static_cast<std::size_t>(std::get<int>(points));
    const ChartSpan shown = ChartOf(samples, from, to, most);
    json += ", \"from\": " + Iso(from, clock) + ", \"to\": " + Iso(to, clock) +
            ", \"pace_seconds\": " + Integer(shown.pace.count()) + ", \"points\": " + LineJson(shown.line) +
            BandJson(shown.band) + ", \"outages\": " + OutagesJson(shown.outages, from, to, clock) +
            StepsJson(record->thresholds, shown.inside, shown.pace, from, to);
    // The earlier period is thinned to the same number of points as the chart shown, so the two
    // lines are equally fine.
    if (compare)
        json += PreviousJson(samples, from, to, most, clock);
    return Json(json + '}');
}

WebAnswer WebApi::Csv(const WebRequest& request) const
{
    ZoneClock clock = ClockOf(m_cache);
    auto asked = ChosenDays(m_cache, request, m_defaultTable, clock);
    if (auto* refused = std::get_if<WebAnswer>(&asked))
        return std::move(*refused);
    const auto& [chosen, days] = std::get<RecordDays>(asked);
    const auto& [table, record] = chosen;
    // The same writer as vorlane-history --csv, straight to the client:
    // ten years are 30 MB of text, never held whole.
    WebAnswer answer{200, QByteArrayLiteral("text/csv; charset=utf-8"), {}};
    // The stream is run after this method has returned, when asked and the clock above are gone.
    // It therefore holds its own snapshot, days and zone, and makes a new clock from the zone.
    answer.stream = [record = record, period = days, zone = m_cache.ZoneId()](std::FILE* out) {
        ZoneClock clock = ZoneClock(zone);
        return WriteCsv(Within(*record, period, clock).samples, clock, out);
    };
    answer.headers.emplace_back("Content-Disposition", Attachment(table, request, ".csv"));
    return answer;
}

WebAnswer WebApi::Report(const WebRequest& request) const
{
    if (m_reports == nullptr)
        return Text(404, QStringLiteral("this server makes no reports"));
    ZoneClock clock = ClockOf(m_cache);
    // The same checks as the CSV's, before any program is started.
    auto asked = ChosenDays(m_cache, request, m_defaultTable, clock);
    if (auto* refused = std::get_if<WebAnswer>(&asked))
        return std::move(*refused);
    const QString& table = std::get<RecordDays>(asked).chosen.table;
    // ChosenDays has already refused days that do not parse, so an empty result here means that
    // the parameter was not given.
    const auto day = [&request](const char* name) {
        const std::optional<QString> text = request.parameter(name);
        return text ? ParseDay(*text) : std::nullopt;
    };
    auto made = m_reports->Make(table, day("from"), day("to"));
    // The status and the text are the report maker's own. Only a refusal for being busy adds
    // Retry-After, as asking again soon can then succeed.
    if (const auto* refused = std::get_if<ReportMaker::Refused>(&made)) {
        WebAnswer answer = Text(refused->status, refused->text);
        if (refused->busy)
            answer.headers.emplace_back("Retry-After", "5");
        return answer;
    }
    const QByteArray& pdf = std::get<QByteArray>(made);
    // Unlike the CSV, the PDF is held whole in memory, and is copied once more into the answer's
    // body.
    WebAnswer answer{200, QByteArrayLiteral("application/pdf"), pdf.toStdString()};
    answer.headers.emplace_back("Content-Disposition", Attachment(table, request, ".pdf"));
    return answer;
}

WebAnswer WebApi::Verify(const WebRequest& request) const
{
    if (m_verdicts == nullptr)
        return Text(404,
                    QStringLiteral("this server checks no seals: it was started without --trusted-keys"));
    // The record itself is not used: this checks the table's name and that the table exists before
    // a verdict is asked for.
    auto chosen = ChosenRecord(m_cache, request, m_defaultTable);
    if (auto* refused = std::get_if<WebAnswer>(&chosen))
        return std::move(*refused);
    const QString& table = std::get<Chosen>(chosen).table;
    auto verdict = m_verdicts->Of(table);
    // Being made: accepted, to ask again; the page shows nothing yet.
    if (const auto* pending = std::get_if<SealVerdicts::Pending>(&verdict); pending && !pending->failed) {
        WebAnswer later = Json("{\"table\": " + JsonText::String(table) +
                               ", \"verified_at\": null, \"intact\": null, \"checking\": " +
                               JsonText::String(pending->text) + '}');
        // 202 tells the client that the check is under way and not yet answered; Json had set 200.
        later.status = 202;
        later.headers.emplace_back("Retry-After", "5");
        return later;
    }
    // What is still pending here has failed, as the other case has returned above. After this line
    // the variant can only hold a verdict.
    if (const auto* failed = std::get_if<SealVerdicts::Pending>(&verdict))
        return Text(503, failed->text);
    // The verifier's JSON has to be an object that starts with its brace and has at least one
    // member: substr(1) drops that brace, and the rest continues the object opened here. So
    // {"intact": true} ends up as {"table": ..., "verified_at": ..., "intact": true}.
    const auto& [json, at] = std::get<SealVerdicts::Verdict>(verdict);
    ZoneClock clock = ClockOf(m_cache);
    // The verifier's own object, with the table and when it was made.
    return Json("{\"table\": " + JsonText::String(table) +
                ", \"verified_at\": " + Iso(at.toSecsSinceEpoch(), clock) + ", " + json.substr(1));
}

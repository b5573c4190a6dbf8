#include "HistoryData.h"
#include "DailyFigures.h"
#include "HistoryReader.h"
#include "PreviousPeriod.h"
#include "RecordTable.h"
#include "TestDatabase.h"
#include "ThermostatTime.h"
#include "TimeTicks.h"
#include "ZoneClock.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

std::int64_t T(const char* when)
{
    return *ParseStoredDateTime(std::string_view(when, 10), std::string_view(when + 11, 8));
}

struct TextCase {
    const char* text;
    std::optional<double> value;
};

class StoredTemperature : public ::testing::TestWithParam<TextCase> {};

TEST_P(StoredTemperature, CommaOrFullStopAndNothingElse)
{
    EXPECT_EQ(ParseStoredTemperature(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, StoredTemperature,
                         ::testing::Values(TextCase{"21,5", 21.5}, TextCase{"21.5", 21.5},
                                           TextCase{"-0,5", -0.5}, TextCase{"20", 20.0},
                                           TextCase{" 19,5 ", 19.5}, TextCase{"", {}}, TextCase{"abc", {}},
                                           TextCase{"21,5 °C", {}}, TextCase{"1,2,3", {}},
                                           TextCase{"nan", {}}, TextCase{"inf", {}}, TextCase{"+3", {}},
                                           TextCase{"1e2", {}}, TextCase{"200,25", 200.25},
                                           TextCase{"21.", {}}, TextCase{",5", {}}, TextCase{"-", {}},
                                           TextCase{"0x1A", {}}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(StoredDateTime, CivilSecondsAndRejects)
{
    EXPECT_EQ(T("1970-01-01 00:00:01"), 1);
    EXPECT_EQ(T("2026-03-07 09:05:00") - T("2026-03-06 09:05:00"), 86400);
    EXPECT_EQ(ToSeconds(ToDateTime(T("2024-02-29 23:59:59"))), T("2024-02-29 23:59:59"));
    EXPECT_FALSE(ParseStoredDateTime("2026-13-01", "00:00:00"));
    EXPECT_FALSE(ParseStoredDateTime("2026-01-01", "24:00:00")); // TIME can hold it, a reading cannot
    EXPECT_FALSE(ParseStoredDateTime("2026-01-01", "9:05:00"));
}

std::int64_t InZone(const char* zone, QDate date, QTime time)
{
    return QDateTime(date, time, QTimeZone(zone)).toSecsSinceEpoch();
}

struct ZoneCase {
    const char* name;
    const char* zone;
    const char* wall;
    std::optional<std::int64_t> previous; // seconds from the first occurrence
    const char* utc;                      // the instant expected
    std::int64_t shownLater = 0;          // how far the clock reads past the wall time
};

class WallToInstant : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(WallToInstant, SettledByTheReadingBefore)
{
    const ZoneCase& c = GetParam();
    ZoneClock clock{QByteArray(c.zone)};
    const std::int64_t wall = T(c.wall);
    const std::int64_t first = clock.Instant(wall);
    const std::int64_t t = c.previous ? clock.Instant(wall, first + *c.previous) : first;
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate).toStdString(), c.utc);
    EXPECT_EQ(clock.Wall(t), wall + c.shownLater);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, WallToInstant,
    ::testing::Values(
        ZoneCase{"winter", "Europe/Paris", "2026-01-15 12:00:00", {}, "2026-01-15T11:00:00Z"},
        ZoneCase{"summer", "Europe/Paris", "2026-07-15 12:00:00", {}, "2026-07-15T10:00:00Z"},
        // 02:30 never strikes on 29 March: read as summer time's 03:30.
        ZoneCase{"skipped", "Europe/Paris", "2026-03-29 02:30:00", {}, "2026-03-29T01:30:00Z", 3600},
        // 02:30 strikes twice on 25 October: the first, unless
        // the reading before is already at or past it.
        ZoneCase{"repeated", "Europe/Paris", "2026-10-25 02:30:00", {}, "2026-10-25T00:30:00Z"},
        ZoneCase{"repeatedAfterAnEarlier", "Europe/Paris", "2026-10-25 02:30:00", -300,
                 "2026-10-25T00:30:00Z"},
        ZoneCase{"repeatedAfterItself", "Europe/Paris", "2026-10-25 02:30:00", 0, "2026-10-25T01:30:00Z"},
        ZoneCase{"repeatedAfterALater", "Europe/Paris", "2026-10-25 02:30:00", 25 * 60,
                 "2026-10-25T01:30:00Z"},
        ZoneCase{"halfHour", "America/St_Johns", "2026-01-15 12:00:00", {}, "2026-01-15T15:30:00Z"},
        ZoneCase{"noChanges", "UTC", "1999-12-31 23:59:59", {}, "1999-12-31T23:59:59Z"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cache of offsets must give what a lookup per row would: every
// `step` seconds from `from` for `days`, walked by one clock.
void ExpectAgreesWithQt(const char* zoneId, const QDate& from, int days, std::int64_t step = 900)
{
    ZoneClock clock{QByteArray(zoneId)};
    const QTimeZone zone(zoneId);
    const std::int64_t start = InZone(zoneId, from, QTime(0, 0));
    for (std::int64_t t = start; t < start + days * 86400LL; t += step) {
        const QDateTime there = QDateTime::fromSecsSinceEpoch(t, zone);
        ASSERT_EQ(clock.Wall(t), ToSeconds(there.toTimeZone(QTimeZone::utc()).addSecs(there.offsetFromUtc())))
            << zoneId << " " << QDateTime::fromSecsSinceEpoch(t, Qt::UTC).toString(Qt::ISODate).toStdString();
        ASSERT_EQ(clock.Instant(clock.Wall(t), t - 1), t) << zoneId << " " << t;
    }
}

TEST(ZoneClockTest, AgreesWithQtInZonesAndYears)
{
    // Zones of both hemispheres and of no change, in years before and after
    // the last change the zone files list one by one (2037).
    for (const char* zone : {"Europe/Paris", "Europe/London", "America/New_York", "Australia/Sydney",
                             "Africa/Cairo", "America/St_Johns", "Asia/Tokyo", "UTC"}) {
        for (const int year : {2026, 2038, 2045, 2100})
            ExpectAgreesWithQt(zone, QDate(year, 1, 1), 366, 1800);
    }
    EXPECT_EQ(OffsetText(7200), QStringLiteral("UTC+02:00"));
    EXPECT_EQ(OffsetText(-12600), QStringLiteral("UTC-03:30"));
}

TEST(ZoneClockTest, OneClockWalksAcross2037)
{
    // A clock warmed on the last listed changes goes on past them.
    for (const char* zone : {"Europe/Paris", "America/New_York", "Australia/Sydney", "Africa/Cairo"})
        ExpectAgreesWithQt(zone, QDate(2036, 6, 1), 4 * 365);
}

TEST(TimeTicksTest, RoundWallTimesOfTheZone)
{
    ZoneClock paris(QByteArrayLiteral("Europe/Paris"));
    struct Case {
        QDateTime from, to;
        QTime time;     // every tick's wall time
        int dayOfMonth; // every tick's day, 0 for any
        bool showTime;
    };
    const QTimeZone zone("Europe/Paris");
    const Case cases[] = {
        // A day across the change to winter time: whole hours.
        {QDateTime(QDate(2026, 10, 24), QTime(22, 17), zone),
         QDateTime(QDate(2026, 10, 25), QTime(22, 17), zone), QTime(), 0, true},
        // A week: midnights.
        {QDateTime(QDate(2026, 12, 1), QTime(9, 30), zone), QDateTime(QDate(2026, 12, 8), QTime(9, 30), zone),
         QTime(0, 0), 0, false},
        // Ten years: the first of January.
        {QDateTime(QDate(2016, 7, 1), QTime(11, 58), zone),
         QDateTime(QDate(2026, 12, 10), QTime(4, 47), zone), QTime(0, 0), 1, false},
    };
    for (const Case& c : cases) {
        const auto ticks = TimeTicks(c.from.toSecsSinceEpoch(), c.to.toSecsSinceEpoch(), 8, paris);
        ASSERT_GE(ticks.size(), 3u);
        ASSERT_LE(ticks.size(), 8u);
        for (const TimeTick& tick : ticks) {
            const QDateTime wall = QDateTime::fromSecsSinceEpoch(tick.t, zone);
            EXPECT_EQ(wall.time().second(), 0);
            EXPECT_EQ(wall.time().minute(), 0) << wall.toString().toStdString();
            if (c.time.isValid()) {
                EXPECT_EQ(wall.time(), c.time) << wall.toString().toStdString();
            }
            if (c.dayOfMonth != 0) {
                EXPECT_EQ(wall.date().day(), c.dayOfMonth);
            }
            EXPECT_EQ(tick.wall, QDateTime(wall.date(), wall.time()));
            EXPECT_EQ(tick.showTime, c.showTime && wall.time() != QTime(0, 0));
        }
    }
}

// Each column's extreme must survive, however the readings fall.
struct DecimationCase {
    const char* name;
    std::vector<double> values; // one a minute from t = 0
    int columns;
    std::vector<double> mustKeep;
};

class Decimation : public ::testing::TestWithParam<DecimationCase> {};

TEST_P(Decimation, KeepsFirstLastLowestAndHighestOfEveryColumn)
{
    const DecimationCase& c = GetParam();
    std::vector<Sample> samples;
    for (std::size_t i = 0; i < c.values.size(); ++i)
        samples.push_back({static_cast<std::int64_t>(i) * 60, c.values[i]});
    const std::vector<Sample> kept = Decimate(samples, 0, samples.back().t, c.columns);
    EXPECT_LE(kept.size(), static_cast<std::size_t>(4 * c.columns));
    EXPECT_EQ(kept.front(), samples.front());
    EXPECT_EQ(kept.back(), samples.back());
    EXPECT_TRUE(
        std::is_sorted(kept.begin(), kept.end(), [](const Sample& a, const Sample& b) { return a.t < b.t; }));
    for (const double value : c.mustKeep)
        EXPECT_TRUE(
            std::any_of(kept.begin(), kept.end(), [value](const Sample& s) { return s.celsius == value; }))
            << c.name << ": " << value << " lost";
}

TEST(Decimation, KeepsTheNearestReadingOutsideEachEdge)
{
    const std::vector<Sample> samples{{0, 20.0}, {300, 21.0}, {600, 22.0}, {900, 23.0}};
    // Narrower than the spacing: the two readings around it.
    EXPECT_EQ(Decimate(samples, 100, 200, 50), (std::vector<Sample>{{0, 20.0}, {300, 21.0}}));
    EXPECT_EQ(Decimate(samples, 350, 700, 50), (std::vector<Sample>{{300, 21.0}, {600, 22.0}, {900, 23.0}}));
    // Nothing beyond the first or the last reading.
    EXPECT_EQ(Decimate(samples, -500, 300, 50), (std::vector<Sample>{{0, 20.0}, {300, 21.0}, {600, 22.0}}));
    EXPECT_EQ(Decimate(samples, 1000, 2000, 50), (std::vector<Sample>{{900, 23.0}}));
}

std::vector<double> Flat(std::size_t count, std::size_t at, double odd)
{
    std::vector<double> values(count, 20.0);
    values[at] = odd;
    return values;
}

INSTANTIATE_TEST_SUITE_P(
    Series, Decimation,
    ::testing::Values(DecimationCase{"spike", Flat(10000, 4321, 35.0), 100, {35.0}},
                      DecimationCase{"dip at a column edge", Flat(10000, 100, 5.0), 100, {5.0}},
                      DecimationCase{"dip at the very end", Flat(10000, 9999, 5.0), 100, {5.0}},
                      DecimationCase{
                          "fewer readings than columns", {20.0, 21.0, 19.0}, 800, {20.0, 21.0, 19.0}},
                      DecimationCase{"spike and dip in one column",
                                     [] {
                                         std::vector<double> v = Flat(1000, 500, 30.0);
                                         v[501] = 10.0;
                                         return v;
                                     }(),
                                     10,
                                     {30.0, 10.0}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ChartLineTest, AtMostTheReadingsAskedForWithTheSpikeAndABreakAtEachOutage)
{
    // A reading a minute for a week, a spike, and two hours without any.
    std::vector<Sample> samples;
    for (std::int64_t t = 0; t < 7 * 86400; t += 60) {
        if (t < 3 * 86400 || t >= 3 * 86400 + 7200)
            samples.push_back({t, t == 5 * 86400 ? 35.0 : 20.0});
    }
    const std::vector<Outage> outages = FindOutages(samples, Pace(samples));
    ASSERT_EQ(outages.size(), 1u);
    const auto readings = [](const std::vector<ChartPoint>& line) {
        return std::count_if(line.begin(), line.end(),
                             [](const ChartPoint& p) { return p.celsius.has_value(); });
    };
    for (const std::size_t most : {2u, 3u, 5u, 6u, 1000u, 10000u}) {
        const std::vector<ChartPoint> line = ChartLine(samples, outages, 0, samples.back().t, most);
        EXPECT_LE(static_cast<std::size_t>(readings(line)), most) << most;
        EXPECT_TRUE(std::any_of(line.begin(), line.end(), [](const ChartPoint& p) {
            return p.celsius == 35.0;
        })) << most;
        EXPECT_TRUE(std::is_sorted(line.begin(), line.end(),
                                   [](const ChartPoint& a, const ChartPoint& b) { return a.t < b.t; }));
        const auto breaks = static_cast<std::size_t>(line.size() - readings(line));
        EXPECT_EQ(breaks, 1u) << most;
    }
    // The break sits between the readings either side of the outage.
    const std::vector<ChartPoint> line = ChartLine(samples, outages, 3 * 86400 - 600, 3 * 86400 + 7800, 1000);
    const auto gap = std::find_if(line.begin(), line.end(), [](const ChartPoint& p) { return !p.celsius; });
    ASSERT_NE(gap, line.end());
    EXPECT_EQ((gap - 1)->t, outages[0].start);
    EXPECT_EQ((gap + 1)->t, outages[0].start + outages[0].length);
    // Nothing in the range: the readings either side, as the viewer draws.
    EXPECT_EQ(ChartLine(samples, {}, 90, 100, 1000), (std::vector<ChartPoint>{{60, 20.0}, {120, 20.0}}));
}

// The band under a thinned line: every reading lies within the band of its
// stretch, the spike included; it breaks where the line does, and is not
// drawn where every reading is.
TEST(ChartBandTest, EachStretchHoldsItsReadingsBetweenItsLowAndHigh)
{
    std::vector<Sample> samples;
    for (std::int64_t t = 0; t < 7 * 86400; t += 60) {
        if (t < 3 * 86400 || t >= 3 * 86400 + 7200)
            samples.push_back({t, t == 5 * 86400 ? 35.0 : 20.0 + static_cast<double>(t % 600) / 600.0});
    }
    const std::vector<Outage> outages = FindOutages(samples, Pace(samples));
    for (const std::size_t most : {2u, 6u, 1000u}) {
        const std::vector<BandPoint> band = ChartBand(samples, outages, 0, samples.back().t, most);
        ASSERT_FALSE(band.empty()) << most;
        EXPECT_LE(band.size(), most / 2 + 2) << most;
        EXPECT_TRUE(std::is_sorted(band.begin(), band.end(),
                                   [](const BandPoint& a, const BandPoint& b) { return a.t < b.t; }));
        double highest = 0.0;
        double lowest = 100.0;
        int breaks = 0;
        for (const BandPoint& point : band) {
            breaks += point.low ? 0 : 1;
            highest = std::max(highest, point.high.value_or(0.0));
            lowest = std::min(lowest, point.low.value_or(100.0));
            EXPECT_LE(point.low.value_or(0.0), point.high.value_or(0.0));
        }
        EXPECT_EQ(highest, 35.0) << most;
        EXPECT_EQ(lowest, 20.0) << most;
        EXPECT_EQ(breaks, most >= 6 ? 1 : 0) << most;
    }
    EXPECT_TRUE(ChartBand(samples, outages, 0, samples.back().t, 10000).empty());
}

// The span compared with: whole days go back by the calendar, the same
// local times across a change of the clocks; other spans by their length.
TEST(PreviousPeriodTest, DaysGoBackByTheCalendarAndOtherSpansByTheirLength)
{
    ZoneClock paris(QByteArrayLiteral("Europe/Paris"));
    const auto at = [](int month, int day, int hour) {
        return QDateTime(QDate(2026, month, day), QTime(hour, 0), QTimeZone("Europe/Paris"))
            .toSecsSinceEpoch();
    };
    struct Case {
        std::int64_t from, to, previousFrom, previousTo;
    };
    for (const Case& c : {
             // The day after the spring change: yesterday had 23 hours.
             Case{at(3, 30, 0), at(3, 31, 0), at(3, 29, 0), at(3, 30, 0)},
             // A day that ends across the autumn change, 25 hours long.
             Case{at(10, 25, 12), at(10, 26, 12), at(10, 24, 12), at(10, 25, 12)},
             // 24 hours from the autumn day's midnight end at 23:00 of its clock.
             Case{at(10, 25, 0), at(10, 25, 0) + 86400, at(10, 24, 0), at(10, 24, 23)},
             Case{at(6, 8, 9), at(6, 15, 9), at(6, 1, 9), at(6, 8, 9)},
             // Six hours: the six before.
             Case{at(6, 8, 9), at(6, 8, 15), at(6, 8, 3), at(6, 8, 9)},
         }) {
        PreviousPeriod previous(c.from, c.to, paris);
        EXPECT_EQ(previous.From(), c.previousFrom) << c.from;
        EXPECT_EQ(previous.To(), c.previousTo) << c.from;
        EXPECT_EQ(previous.Onto(c.previousFrom), c.from) << c.from;
    }
    // Yesterday's 02:30 comes out twice onto the autumn day's repeated hour,
    // once for each; in time order.
    PreviousPeriod autumn(at(10, 25, 0), at(10, 26, 0), paris);
    const std::int64_t first = autumn.Onto(at(10, 24, 2) + 1800);
    const std::int64_t second = autumn.Onto(at(10, 24, 3) + 1800);
    EXPECT_EQ(second - first, 7200);
    EXPECT_EQ(paris.OffsetAt(first), 7200);
}

TEST(ChartLineTest, ThePointsAskedForCoverTheRangeWithItsExtremes)
{
    // 25 readings five minutes apart, with a dip and a peak.
    std::vector<Sample> samples;
    for (int i = 0; i < 25; ++i)
        samples.push_back({i * 300, i == 6 ? 17.0 : i == 17 ? 24.0 : 20.0 + (i % 3) * 0.5});
    for (const auto& [most, points] : {std::pair{4u, 4u}, {8u, 8u}, {13u, 12u}, {25u, 25u}, {30u, 25u}}) {
        const std::vector<ChartPoint> line = ChartLine(samples, {}, 0, samples.back().t, most);
        EXPECT_EQ(line.size(), points) << most;
        EXPECT_EQ(line.front().t, 0) << most;
        EXPECT_EQ(line.back().t, 24 * 300) << most;
        for (const double extreme : {17.0, 24.0})
            EXPECT_TRUE(std::any_of(line.begin(), line.end(),
                                    [extreme](const ChartPoint& p) { return p.celsius == extreme; }))
                << most << ' ' << extreme;
    }
}

TEST(Outages, MoreThanThreeIntervalsWithoutAReading)
{
    const std::int64_t interval = kLoggingInterval.count();
    const std::vector<Sample> samples{
        {0, 20}, {3 * interval, 20}, {6 * interval + 1, 20}, {7 * interval + 1, 20}};
    // Exactly three intervals apart is no outage; one second more is.
    EXPECT_EQ(FindOutages(samples), (std::vector<Outage>{{3 * interval, 3 * interval + 1}}));
}

// A day logged at this pace, with one gap of exactly three paces and one
// of a second more.
class PacedRecord : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(PacedRecord, AnOutageIsWhereAGapIsLongerThanThreePacesOfTheRecord)
{
    const std::int64_t pace = GetParam();
    std::vector<Sample> samples;
    std::int64_t t = T("2026-03-07 00:00:00");
    for (int i = 0; i < 200; ++i) {
        if (i == 60)
            t += 2 * pace; // three paces from the last reading
        if (i == 120)
            t += 2 * pace + 1;
        samples.push_back({t, 20.0});
        t += pace;
    }
    EXPECT_EQ(Pace(samples).count(), pace);
    const std::int64_t before = samples[119].t;
    EXPECT_EQ(FindOutages(samples, Pace(samples)), (std::vector<Outage>{{before, 3 * pace + 1}}));
}
INSTANTIATE_TEST_SUITE_P(LoggerIntervals, PacedRecord, ::testing::Values(10, 300, 1200));

// Against values computed apart from the code, from the pharmacopoeias'
// formula with ΔH = 83,144 kJ/mol: a warm hour weighs more than its share.
TEST(MeanKineticTemperature, WeighsWarmReadingsMoreThanTheMean)
{
    const struct {
        std::vector<double> readings;
        double mkt;
    } cases[] = {
        {{5, 5, 5}, 5.0},
        {{2, 8}, 5.54},
        {{25, 25, 25, 40}, 31.28},
        {{21.5, 22.0, -0.5}, 18.53},
    };
    for (const auto& c : cases) {
        std::vector<Sample> samples;
        for (const double celsius : c.readings)
            samples.push_back({static_cast<std::int64_t>(samples.size()) * 300, celsius});
        const Summary summary = Summarise(samples, 0);
        EXPECT_NEAR(summary.mkt, c.mkt, 0.05) << c.readings.size() << " readings"; // rounded as the mean
        EXPECT_GE(summary.mkt, summary.mean);
    }
}

// Days of the zone: the autumn day has 25 hours of readings and the spring
// one 23; a day without readings is listed empty; the time past TH runs to
// the day's end and no further.
TEST(Days, EachDayOfTheZoneWithItsOwnReadingsAndTimePastTheThresholds)
{
    ZoneClock paris(QByteArrayLiteral("Europe/Paris"));
    std::vector<Sample> samples;
    const auto fill = [&](const QDate& first, const QDate& last) {
        const std::int64_t from = QDateTime(first, QTime(0, 0), QTimeZone("Europe/Paris")).toSecsSinceEpoch();
        const std::int64_t to =
            QDateTime(last.addDays(1), QTime(0, 0), QTimeZone("Europe/Paris")).toSecsSinceEpoch();
        for (std::int64_t t = from; t < to; t += 300) {
            const QTime wall = QDateTime::fromSecsSinceEpoch(t, QTimeZone("Europe/Paris")).time();
            samples.push_back({t, wall.hour() == 23 ? 25.0 : 18.0});
        }
    };
    fill(QDate(2026, 3, 28), QDate(2026, 3, 29));
    fill(QDate(2026, 10, 24), QDate(2026, 10, 25));
    const std::vector<ThresholdStep> steps{{0, 24.0, 10.0}};
    const std::int64_t first = WallDay(ToSeconds(QDateTime(QDate(2026, 3, 28), QTime(0, 0))));
    const std::int64_t last = WallDay(ToSeconds(QDateTime(QDate(2026, 10, 25), QTime(0, 0))));
    const std::vector<DayFigures> days =
        EachDay(samples, steps, std::chrono::seconds(300), first, last, paris);
    ASSERT_EQ(days.size(), static_cast<std::size_t>(last - first + 1));
    const auto on = [&](int month, int day) {
        return days[static_cast<std::size_t>(
            WallDay(ToSeconds(QDateTime(QDate(2026, month, day), QTime(0, 0)))) - first)];
    };
    EXPECT_EQ(on(3, 28).summary.count, 288u);
    EXPECT_EQ(on(3, 29).summary.count, 276u);
    EXPECT_EQ(on(10, 25).summary.count, 300u);
    EXPECT_EQ(on(6, 1).summary.count, 0u);
    EXPECT_FALSE(on(6, 1).summary.lowest);
    for (const auto& [month, day] : {std::pair{3, 28}, {3, 29}, {10, 24}, {10, 25}}) {
        EXPECT_EQ(on(month, day).past->aboveTh, 3600) << month << "-" << day; // 23:00 to midnight
        EXPECT_EQ(on(month, day).past->belowTl, 0);
        EXPECT_EQ(on(month, day).summary.highest->celsius, 25.0);
    }
    // As CSV: the names as header, and empty fields where a day has none.
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(WriteDaysCsv(std::span(days).subspan(0, 3), paris, out));
    std::rewind(out);
    char text[1024] = {};
    const std::size_t read = std::fread(text, 1, sizeof text - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, read),
              "day,count,lowest,lowest_at,highest,highest_at,mean,above_th_seconds,below_tl_seconds\n"
              "2026-03-28,288,18,2026-03-28T00:00:00+01:00,25,2026-03-28T23:00:00+01:00,18.3,3600,0\n"
              "2026-03-29,276,18,2026-03-29T00:00:00+01:00,25,2026-03-29T23:00:00+02:00,18.3,3600,0\n"
              "2026-03-30,0,,,,,,0,0\n");
}

TEST(Follow, OlderReadingsLeaveAndNewerOnesJoinInTimeOrder)
{
    const History shown{{{100, 20.0}, {200, 21.0}, {300, 22.0}}, 1, 3};
    // The second newer row was stored late, with the time it was taken.
    const History newer{{{400, 24.0}, {350, 23.0}}, 2, 5};
    const History followed = Followed(shown, newer, 200);
    EXPECT_EQ(followed.samples, (std::vector<Sample>{{200, 21.0}, {300, 22.0}, {350, 23.0}, {400, 24.0}}));
    EXPECT_EQ(followed.unreadable, 3);
    EXPECT_EQ(followed.lastId, 5);
}

TEST(Pace, TooFewReadingsTakeTheUsualInterval)
{
    EXPECT_EQ(Pace({}), kLoggingInterval);
    EXPECT_EQ(Pace(std::vector<Sample>{{T("2026-03-07 00:00:00"), 20.0}}), kLoggingInterval);
    // Two readings in one second still have a pace.
    EXPECT_EQ(Pace(std::vector<Sample>{{10, 20.0}, {10, 21.0}}).count(), 1);
}

TEST(Csv, APeriodReadsBackWithTheSameTimesAndValues)
{
    const std::vector<Sample> samples{{T("2026-03-07 09:05:00"), 21.5},
                                      {T("2026-03-07 09:10:00"), -0.5},
                                      {T("1999-12-31 23:59:59"), 125.0}};
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    std::FILE* out = std::fopen(QFile::encodeName(file.fileName()).constData(), "wb");
    ZoneClock paris(QByteArrayLiteral("Europe/Paris"));
    ASSERT_TRUE(WriteCsv(samples, paris, out));
    std::fclose(out);

    QTextStream in(&file);
    EXPECT_EQ(in.readLine(), QStringLiteral("time,temperature"));
    std::vector<Sample> back;
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(u',');
        ASSERT_EQ(fields.size(), 2);
        const QDateTime when = QDateTime::fromString(fields[0], Qt::ISODate);
        ASSERT_TRUE(when.isValid()) << fields[0].toStdString();
        back.push_back({when.toSecsSinceEpoch(), fields[1].toDouble()});
    }
    EXPECT_EQ(back, samples);
}

TEST(Csv, TheHourRepeatedInAutumnKeepsItsTwoOffsets)
{
    // 02:05 in Paris on 2026-10-25, once in summer time and once in winter.
    const std::int64_t summer =
        QDateTime(QDate(2026, 10, 25), QTime(0, 5), QTimeZone::utc()).toSecsSinceEpoch();
    const std::vector<Sample> samples{{summer, 12.5}, {summer + 3600, 12.0}};
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ZoneClock paris(QByteArrayLiteral("Europe/Paris"));
    ASSERT_TRUE(WriteCsv(samples, paris, out));
    std::fclose(out);
    EXPECT_EQ(std::string(text, size),
              "time,temperature\n2026-10-25T02:05:00+02:00,12.5\n2026-10-25T02:05:00+01:00,12\n");
    std::free(text);
}

} // namespace

TEST(ThresholdTimeTest, EachReadingCountsToTheNextAtMostOnePaceUnderTheThresholdsThenInForce)
{
    // No thresholds before 600; then TH 30, TL 10; from 3000, TH 40.
    const std::vector<ThresholdStep> steps{{600, 30.0, 10.0}, {3000, 40.0, 10.0}};
    const std::vector<Sample> samples{{0, 35.0},   {300, 35.0},  {600, 35.0}, {900, 30.0},
                                      {2700, 9.0}, {3300, 35.0}, {3600, 10.0}};
    const ThresholdTime time = TimePast(samples, steps, std::chrono::seconds(300), 3700);
    // 600 and 900 (the gap after it counts one pace); not 3300, past TH 40.
    EXPECT_EQ(time.aboveTh, 600);
    // 2700, and 3600 up to the end.
    EXPECT_EQ(time.belowTl, 400);
    EXPECT_FALSE(InForceAt(steps, 599));
    EXPECT_EQ(InForceAt(steps, 3000), steps[1]);
    EXPECT_EQ(StepsOver(steps, 1000, 5000),
              (std::vector<ThresholdStep>{{1000, 30.0, 10.0}, {3000, 40.0, 10.0}}));
}

/*
 * Drives AlarmBook through raising, repeating, escalating, acknowledging, clearing and resuming,
 * then checks the texts built for a notice. Time passes only when a test moves the hand-set clock;
 * the test then calls Update with the conditions seen, or Tick for reminders, and reads the
 * returned changes. These hold rows to record and notices to send, which are checked apart. The
 * fixture's 30 s, 60 s and 300 s show up as the wait before a raise, the repeat interval and the
 * escalation time.
 */
#include "AlarmBook.h"
#include "AlarmTexts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// Wall and steady time move by the same amount, so a delay comes out the same whichever one the
// book measures with. SinceBoot keeps its default value whatever Advance does.
class MovedClock final : public Clock {
public:
    [[nodiscard]] std::chrono::system_clock::time_point Wall() const override { return m_wall; }
    [[nodiscard]] std::chrono::steady_clock::time_point Steady() const override { return m_steady; }
    [[nodiscard]] BootInstant SinceBoot() const override { return {}; }
    void Advance(std::chrono::seconds by)
    {
        m_wall += by;
        m_steady += by;
    }

private:
    std::chrono::system_clock::time_point m_wall{std::chrono::sys_days{std::chrono::December / 30 / 2026}};
    std::chrono::steady_clock::time_point m_steady{};
};

// The High entry is in the map even when present is false, so an end is given as a condition seen
// and gone, not as a missing kind.
std::map<AlarmKind, AlarmCondition> High(bool present, const char* value = "9,5")
{
    return {
        {AlarmKind::High, {present, QString::fromLatin1(value), QStringLiteral("8"), QStringLiteral("2")}}};
}

std::vector<AlarmStep> Steps(const AlarmChanges& changes)
{
    std::vector<AlarmStep> steps;
    for (const AlarmEvent& event : changes.record)
        steps.push_back(event.step);
    return steps;
}

// The kind is High whatever the alarm is: a later test closes a Silent alarm with it, as the
// number is what finds the alarm.
AlarmEvent AcknowledgedBy(std::int64_t alarm, const char* by)
{
    AlarmEvent acknowledgement{alarm, AlarmKind::High, AlarmStep::Acknowledged};
    acknowledgement.by = QString::fromUtf8(by);
    return acknowledgement;
}

struct AlarmBookTest : ::testing::Test {
    MovedClock clock;
    // Declared after clock, since members are built in order and the book is given the clock it
    // will read.
    AlarmBook book{{30s, 60s, 300s}, clock};
};

} // namespace

// On the test clock the condition is seen at 0 s and 29 s, goes away, is seen again at 29 s and is
// raised at 59 s, a full 30 s after that second start.
TEST_F(AlarmBookTest, ATemperatureIsRaisedOnlyOnceItHasLastedTheDelay)
{
    EXPECT_TRUE(book.Update(High(true)).record.empty());
    clock.Advance(29s);
    EXPECT_TRUE(book.Update(High(true)).record.empty());
    // Gone before the delay: the wait starts again.
    EXPECT_TRUE(book.Update(High(false)).record.empty());
    EXPECT_TRUE(book.Update(High(true)).record.empty());
    clock.Advance(30s);
    const AlarmChanges raised = book.Update(High(true));
    ASSERT_EQ(Steps(raised), std::vector{AlarmStep::Raised});
    EXPECT_EQ(raised.record[0].alarm, 1);
    EXPECT_EQ(raised.record[0].value, QStringLiteral("9,5"));
    ASSERT_EQ(raised.notify.size(), 1U);
    EXPECT_TRUE(raised.notify[0].first);
    EXPECT_FALSE(raised.notify[0].escalation);
    // One alarm of a kind at a time.
    clock.Advance(1s);
    EXPECT_TRUE(book.Update(High(true)).record.empty());
}

TEST_F(AlarmBookTest, RepeatsAndEscalatesUntilAcknowledgedThenClosesWhenCleared)
{
    // 41 counts as taken, so the alarm raised below is 42.
    book.NumberAbove(41);
    (void)book.Update(High(true));
    clock.Advance(30s);
    ASSERT_EQ(book.Update(High(true)).record.size(), 1U);
    std::vector<AlarmStep> told;
    std::vector<bool> toEscalation;
    // Seconds count from the raise: repeats fall at 60, 120, 180 and 240, the escalation takes the
    // place of the repeat at 300, and the repeat at 360 goes to both lists. The next would fall at
    // 420, after the loop's 400.
    for (int second = 0; second < 400; ++second) {
        clock.Advance(1s);
        for (const AlarmNotice& notice : book.Tick().notify) {
            told.push_back(notice.event.step);
            toEscalation.push_back(notice.escalation);
            EXPECT_EQ(notice.event.alarm, 42);
        }
    }
    using enum AlarmStep;
    // Every minute, and the escalation list at five minutes, then both.
    EXPECT_EQ(told, (std::vector{Repeated, Repeated, Repeated, Repeated, Escalated, Repeated}));
    EXPECT_EQ(toEscalation, (std::vector{false, false, false, false, true, true}));

    const auto acknowledged = book.Acknowledged(AcknowledgedBy(42, "Marie"));
    // A result means the acknowledgement was accepted; its empty record means that no further step
    // follows, as the temperature is still high. A second acknowledgement and an unknown number
    // each get no result.
    ASSERT_TRUE(acknowledged);
    EXPECT_TRUE(acknowledged->record.empty());
    EXPECT_FALSE(book.Acknowledged(AcknowledgedBy(42, "Paul")));
    EXPECT_FALSE(book.Acknowledged(AcknowledgedBy(7, "Paul")));
    clock.Advance(600s);
    EXPECT_TRUE(book.Tick().notify.empty());
    ASSERT_EQ(book.OpenAlarms().size(), 1U);
    EXPECT_EQ(book.OpenAlarms()[0].acknowledgedBy, QStringLiteral("Marie"));

    // Clearing needs no delay, and since the alarm is already acknowledged the same update closes
    // it.
    const AlarmChanges cleared = book.Update(High(false));
    EXPECT_EQ(Steps(cleared), (std::vector{Cleared, Closed}));
    // The clearing is told to both lists, as the alarm was escalated.
    ASSERT_EQ(cleared.notify.size(), 1U);
    EXPECT_TRUE(cleared.notify[0].escalation);
    EXPECT_TRUE(book.OpenAlarms().empty());
}

TEST_F(AlarmBookTest, AClearedAlarmStaysOpenUntilAcknowledgedAndANewOneMayRise)
{
    // Raised on the first update with the clock unmoved: the 30 s wait does not apply to this
    // kind.
    std::map<AlarmKind, AlarmCondition> silent{{AlarmKind::Silent, {true}}};
    EXPECT_EQ(Steps(book.Update(silent)), std::vector{AlarmStep::Raised});
    silent[AlarmKind::Silent].present = false;
    EXPECT_EQ(Steps(book.Update(silent)), std::vector{AlarmStep::Cleared});
    // Cleared: nobody is reminded, and it waits for its acknowledgement.
    clock.Advance(600s);
    EXPECT_TRUE(book.Tick().record.empty());
    silent[AlarmKind::Silent].present = true;
    const AlarmChanges again = book.Update(silent);
    // The cleared alarm does not stand in the way of a new one of its kind, so 1 and 2 are both
    // open until 1 is acknowledged.
    ASSERT_EQ(Steps(again), std::vector{AlarmStep::Raised});
    EXPECT_EQ(again.record[0].alarm, 2);
    EXPECT_EQ(book.OpenAlarms().size(), 2U);
    const auto closed = book.Acknowledged(AcknowledgedBy(1, "Marie"));
    ASSERT_TRUE(closed);
    // Here the clearing came first, so the acknowledgement is the step that closes.
    EXPECT_EQ(Steps(*closed), std::vector{AlarmStep::Closed});
    EXPECT_EQ(book.OpenAlarms().size(), 1U);
}

TEST_F(AlarmBookTest, ANewRunResumesTheOpenAlarmsOfTheLastOne)
{
    // With a delay of 0 s the first update raises at once, which gives rows to resume from without
    // moving the clock.
    AlarmBook first{{0s, 60s, 300s}, clock};
    std::vector<AlarmEvent> rows = first.Update(High(true)).record;
    const auto acknowledged = first.Acknowledged(AcknowledgedBy(1, "Marie"));
    ASSERT_TRUE(acknowledged);
    // Acknowledged returns the steps that follow from an acknowledgement, not the acknowledgement
    // itself, so its row is added by hand.
    rows.push_back(AcknowledgedBy(1, "Marie"));

    // An alarm whose raise was recorded and never told: told at once.
    AlarmBook untold{{0s, 60s, 300s}, clock};
    const std::vector<AlarmEvent> raisedOnly = untold.Update(High(true)).record;
    AlarmBook after{{0s, 60s, 300s}, clock};
    const std::vector<AlarmNotice> tell = after.Resume(raisedOnly);
    ASSERT_EQ(tell.size(), 1U);
    EXPECT_EQ(tell[0].event.step, AlarmStep::Raised);
    EXPECT_EQ(tell[0].event.value, QStringLiteral("9,5"));

    AlarmBook next{{30s, 60s, 300s}, clock};
    // Acknowledged: nobody is to be told.
    EXPECT_TRUE(next.Resume(rows).empty());
    ASSERT_EQ(next.OpenAlarms().size(), 1U);
    EXPECT_TRUE(next.OpenAlarms()[0].acknowledged);
    // Still high: no second alarm; and the next one is numbered above.
    clock.Advance(60s);
    EXPECT_TRUE(next.Update(High(true)).record.empty());
    // Closed in the same update because the acknowledgement was resumed along with the raise.
    EXPECT_EQ(Steps(next.Update(High(false))), (std::vector{AlarmStep::Cleared, AlarmStep::Closed}));
    (void)next.Update(High(true));
    clock.Advance(30s);
    (void)next.Update(High(true));
    ASSERT_EQ(next.OpenAlarms().size(), 1U);
    EXPECT_EQ(next.OpenAlarms()[0].alarm, 2);
}

TEST_F(AlarmBookTest, EveryAttemptIsARowOfItsOwn)
{
    (void)book.Update(High(true));
    clock.Advance(30s);
    const AlarmNotice notice = book.Update(High(true)).notify.at(0);
    // The last argument is the error: empty gives Notified, while a text gives Failed and is put
    // after the target in detail. Both attempts pass the same raised event, whose step opens the
    // detail.
    const AlarmEvent delivered =
        book.Attempted(notice.event, QStringLiteral("mail"), QStringLiteral("a@example.org"), {});
    EXPECT_EQ(delivered.step, AlarmStep::Notified);
    EXPECT_EQ(delivered.detail, QStringLiteral("raised to a@example.org"));
    const AlarmEvent failed =
        book.Attempted(notice.event, QStringLiteral("webhook"), QStringLiteral("http://127.0.0.1:1/"),
                       QStringLiteral("refused"));
    EXPECT_EQ(failed.step, AlarmStep::Failed);
    EXPECT_EQ(failed.way, QStringLiteral("webhook"));
    EXPECT_EQ(failed.detail, QStringLiteral("raised to http://127.0.0.1:1/: refused"));
}

TEST(AlarmTextsTest, TheTextsSayWhatWhereSinceTheValueAndHowToAcknowledge)
{
    AlarmNotice notice{{12, AlarmKind::High, AlarmStep::Raised,
                        QDateTime(QDate(2026, 12, 30), QTime(13, 0), Qt::UTC), QStringLiteral("9,5"),
                        QStringLiteral("8"), QStringLiteral("2")},
                       QDateTime(QDate(2026, 12, 30), QTime(13, 0), Qt::UTC)};
    const AlarmPlace place{QStringLiteral("web_temperature1"), QStringLiteral("Chambre \"froide\" 1"),
                           QStringLiteral("Cuisine"), QStringLiteral("cellar"), true};
    EXPECT_EQ(AlarmTitle(notice, place),
              QStringLiteral("Alarme 12 : température haute — Chambre \"froide\" 1 (9,5 °C, TH 8 °C)"));
    const QString text = AlarmText(notice, place);
    for (const char* expected :
         {"Thermomètre : Chambre \"froide\" 1, table web_temperature1 (Cuisine), sur cellar",
          "Valeur : 9,5 °C (TH 8 °C, TL 2 °C)", "vorlane-logger --acknowledge 12 --by NOM"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << text.toStdString();

    // Read back through the parser, so the quotes in the place's name also test the escaping. Kind
    // and event stay English words although the place asks for French.
    const QJsonObject json = QJsonDocument::fromJson(AlarmJson(notice, place)).object();
    EXPECT_EQ(json[QStringLiteral("alarm")].toInt(), 12);
    EXPECT_EQ(json[QStringLiteral("kind")].toString(), QStringLiteral("high"));
    EXPECT_EQ(json[QStringLiteral("event")].toString(), QStringLiteral("raised"));
    EXPECT_EQ(json[QStringLiteral("name")].toString(), place.name);
    EXPECT_EQ(json[QStringLiteral("message")].toString(), text);

    AlarmPlace english = place;
    english.french = false;
    notice.event.step = AlarmStep::Escalated;
    EXPECT_TRUE(
        AlarmTitle(notice, english).startsWith(QStringLiteral("Escalation: alarm 12: high temperature")))
        << AlarmTitle(notice, english).toStdString();
}

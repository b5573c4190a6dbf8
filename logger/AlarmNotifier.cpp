/*
 * Judges the alarm conditions once a second, journals what changed, then tells people and copies
 * the steps to the server's alarm table. The logger's signals only refresh the inputs; Judge
 * passes them to the book, and Apply carries out the resulting changes in a fixed order: journal,
 * output and audit, dispatch, sync. Server work runs as a job on its own copies, and SyncDone
 * takes in its results, including acknowledgements made elsewhere. Those, like the outcome of each
 * delivery attempt, go back through Apply.
 */
#include "AlarmNotifier.h"

#include "AlarmTable.h"
#include "JournalDestinationOf.h"
#include "ServerSession.h"
#include "WallClock.h"
#include "WritableServer.h"

#include <QSysInfo>

#include <algorithm>

namespace {

AlarmPlace PlaceOf(const LoggerOptions& options)
{
    AlarmPlace place{options.connection.table};
    if (options.name) {
        place.name = options.name->name;
        place.place = options.name->place;
    }
    place.host = QSysInfo::machineHostName();
    place.french = options.alarms.french;
    return place;
}

// The step as the log says it.
QString LogLine(const AlarmEvent& event)
{
    QString line = QStringLiteral("Alarm %1 %2 %3")
                       .arg(event.alarm)
                       .arg(AlarmKindName(event.kind), AlarmStepName(event.step));
    if (event.step == AlarmStep::Raised && !event.value.isEmpty())
        line += QStringLiteral(": %1").arg(event.value);
    if (!event.way.isEmpty())
        line += QStringLiteral(" by %1: %2").arg(event.way, event.detail);
    return line;
}

} // namespace

AlarmNotifier::AlarmNotifier(Logger& logger, const LoggerOptions& options, EventLines& out,
                             const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_logger(logger)
    , m_options(options)
    , m_out(out)
    , m_clock(clock)
    , m_rules(options.alertBand)
    , m_book(options.alarms.rules, clock)
    , m_journal(options.journalDirectory, JournalDestinationOf(options.connection))
    , m_lastGood(clock.Steady())
    , m_storedAt(clock.Steady())
    , m_dispatch(
          options.alarms.ways, PlaceOf(options),
          [this](const AlarmNotice& notice, const QString& way, const QString& to, const QString& failure) {
              Attempted(notice, way, to, failure);
          },
          [this](const AlarmNotice& notice) {
              // An acknowledged alarm may still have its Cleared notice sent, as that asks only
              // whether the alarm is open; the other steps need it to be still unanswered.
              return notice.event.step == AlarmStep::Cleared ? m_book.IsOpen(notice.event.alarm)
                                                             : m_book.Unanswered(notice.event.alarm);
          })
{
    m_journal.SetClock(clock);
    // Before the signals and timers are connected, so the first Judge finds the numbering and the
    // alarms of the last run in place.
    Resume();
    connect(&logger, &Logger::Polled, this, &AlarmNotifier::Polled);
    connect(&logger, &Logger::CycleEnded, this, &AlarmNotifier::CycleDone);
    m_judge.setInterval(1000);
    connect(&m_judge, &QTimer::timeout, this, &AlarmNotifier::Judge);
    m_judge.start();
    // The shorter of the two: an interval of 10 s syncs every 10 s, one of 5 minutes every 30 s.
    m_sync.setInterval(std::min<std::chrono::milliseconds>(options.interval, kLongestSyncPause));
    connect(&m_sync, &QTimer::timeout, this, &AlarmNotifier::Sync);
    m_sync.start();
    // Runs at the first turn of the event loop, so steps left in the journal do not wait a whole
    // pause.
    QTimer::singleShot(0, this, &AlarmNotifier::Sync);
}

AlarmNotifier::~AlarmNotifier() = default;

void AlarmNotifier::Resume()
{
    // New alarms must not reuse a number. SyncDone raises the floor again from the server's
    // highest, which may be above the journal's.
    m_book.NumberAbove(m_journal.HighestAlarm().value_or(0));
    if (const auto events = m_journal.OpenAlarmEvents()) {
        const std::vector<AlarmNotice> untold = m_book.Resume(*events);
        for (const AlarmBook::Open& open : m_book.OpenAlarms())
            m_out.Print(QStringLiteral("Alarm %1 %2 still open from the last run")
                            .arg(open.alarm)
                            .arg(AlarmKindName(open.kind)));
        // The last run stopped before it told anyone.
        for (const AlarmNotice& notice : untold)
            m_dispatch.Notify(notice);
    } else {
        m_out.Print(QStringLiteral("Alarms: %1").arg(m_journal.Error()));
    }
}

void AlarmNotifier::Polled(bool good)
{
    // A failed poll leaves m_lastGood where it was, which is what lets the Silent condition come
    // true.
    if (!good)
        return;
    m_lastGood = m_clock.Steady();
    const LoggerSnapshot snapshot = m_logger.Snapshot();
    // The result is dropped because Conditions asks the rules for High and Low at each judging.
    if (snapshot.celsius)
        (void)m_rules.GoodReading(*snapshot.celsius, snapshot.th, snapshot.tl);
}

void AlarmNotifier::CycleDone(const CycleOutcome& outcome)
{
    m_journalFailure = outcome.journalFailure;
    if (outcome.OwnStored())
        m_storedAt = m_clock.Steady();
    // A cycle that did not reach the server knows nothing of the table, so the last finding
    // stands: an outage neither raises nor ends this condition.
    if (outcome.serverReached)
        m_tableDamage = outcome.tableDamage;
}

std::map<AlarmKind, AlarmCondition> AlarmNotifier::Conditions() const
{
    const LoggerSnapshot snapshot = m_logger.Snapshot();
    const auto text = [this](std::optional<double> celsius) {
        return celsius ? FloatToStr(*celsius, m_options.format) : QString();
    };
    const QString th = text(snapshot.th);
    const QString tl = text(snapshot.tl);
    std::map<AlarmKind, AlarmCondition> conditions;
    // Until the rules have judged a reading, High and Low are left out of the map rather than
    // given as false.
    if (m_rules.Judged()) {
        conditions[AlarmKind::High] = {m_rules.High(), snapshot.text, th, tl};
        conditions[AlarmKind::Low] = {m_rules.Low(), snapshot.text, th, tl};
    }
    conditions[AlarmKind::Silent] = {m_clock.Steady() - m_lastGood >= AlertRules::kSilentAfter, {}, th, tl};
    // On the steady clock: a wall clock set forward is no outage.
    const bool notStored = m_clock.Steady() - m_storedAt > kNotStoredIntervals * m_options.interval;
    // With an interval of 10 s this holds once more than 30 s have gone by without a stored
    // reading. m_storedAt begins at the start, so a fresh run gets the same 30 s.
    conditions[AlarmKind::NotStored] = {
        notStored,
        snapshot.lastStored.isValid()
            ? QStringLiteral("last stored %1").arg(snapshot.lastStored.toString(Qt::ISODate))
            : QStringLiteral("none stored since start"),
        th, tl};
    conditions[AlarmKind::JournalFailing] = {!m_journalFailure.isEmpty(), m_journalFailure.left(32), th, tl};
    conditions[AlarmKind::TableDamaged] = {!m_tableDamage.isEmpty(), m_tableDamage.left(32), th, tl};
    return conditions;
}

void AlarmNotifier::Judge()
{
    // The changes from Update are journaled and dispatched before Tick runs, so a step Tick adds
    // is recorded after the one it follows.
    Apply(m_book.Update(Conditions()));
    Apply(m_book.Tick());
    const auto open = m_book.OpenAlarms();
    m_logger.SetAlarms(
        static_cast<int>(open.size()),
        static_cast<int>(std::count_if(open.begin(), open.end(),
                                       [](const AlarmBook::Open& each) { return !each.acknowledged; })));
}

void AlarmNotifier::Apply(AlarmChanges changes)
{
    // Also keeps a second without changes from asking for a sync.
    if (changes.record.empty() && changes.notify.empty())
        return;
    if (!changes.record.empty() && !m_journal.NoteAlarmEvents(changes.record)) {
        // Told all the same, and sent from memory: a full disk must not
        // silence an alarm.
        m_out.Print(QStringLiteral("Alarms: %1; sent from memory").arg(m_journal.Error()));
        // No journal row stands behind these, so they carry no sequence; SyncDone drops them by
        // count instead.
        for (AlarmEvent& event : changes.record)
            event.sequence = 0;
        m_unjournaled.insert(m_unjournaled.end(), changes.record.begin(), changes.record.end());
    }
    for (const AlarmEvent& event : changes.record) {
        m_out.Print(LogLine(event));
        m_logger.NoteAuditEvent(LogLine(event));
    }
    for (const AlarmNotice& notice : changes.notify)
        m_dispatch.Notify(notice);
    // Posted, not called, because Apply can run inside SyncDone through TakeAcknowledgement. When
    // several are posted in a row, those that find the worker busy merge into one repeat.
    QTimer::singleShot(0, this, &AlarmNotifier::Sync);
}

void AlarmNotifier::Attempted(const AlarmNotice& notice, const QString& way, const QString& to,
                              const QString& failure)
{
    // The attempt is recorded but notifies nobody, so a failed delivery cannot set off further
    // deliveries.
    Apply({{m_book.Attempted(notice.event, way, to, failure)}, {}});
}

void AlarmNotifier::Sync()
{
    if (m_server.Busy()) {
        m_syncWanted = true;
        return;
    }
    m_syncWanted = false;
    // A journal that cannot be read counts as an empty batch, so the steps held in memory are
    // still sent.
    std::vector<AlarmEvent> events =
        m_journal.AlarmEventsToSend(kMostRowsAtOnce).value_or(std::vector<AlarmEvent>{});
    const std::size_t journaled = events.size();
    events.insert(events.end(), m_unjournaled.begin(), m_unjournaled.end());
    std::vector<std::int64_t> open;
    for (const AlarmBook::Open& alarm : m_book.OpenAlarms())
        open.push_back(alarm.alarm);
    // The last journaled row, not the last of the batch: sequences 41, 42, 43 followed by two
    // steps from memory give 43. With no journaled row it is 0, and SyncDone marks nothing as
    // sent.
    const std::int64_t through = journaled > 0 ? events[journaled - 1].sequence : 0;
    // Remembered because m_unjournaled can grow while the job runs.
    const std::size_t fromMemory = m_unjournaled.size();
    (void)m_server.Start(
        [this, events = std::move(events), open = std::move(open), through, fromMemory,
         makeTable = !m_tableMade, params = m_options.connection,
         preferred = m_logger.ServerInUse()](ServerCancel& cancel, const ServerWorker::Post&) {
            // The job works on its captures alone; this is used only in the function it returns,
            // so the book and the journal are not touched from here.
            Synced synced{false, through, fromMemory};
            ServerSession session(&cancel);
            QString reached;
            // stored is still false on this way out, so nothing is marked as sent and the same
            // steps go with a later sync.
            if (!ConnectForWrites(session, params, preferred, reached, synced.error))
                return std::function<void()>([this, synced] { SyncDone(synced); });
            synced.tableMade = makeTable && MakeAlarmTable(session, params.table);
            synced.stored = StoreAlarmEvents(session, params.table, events);
            // Read at once, before the queries below use the same session. They run even when
            // storing failed, so acknowledgements can still arrive.
            if (!synced.stored)
                synced.error = session.ErrorText();
            synced.highest = HighestAlarm(session, params.table);
            if (auto found = AcknowledgementsOf(session, params.table, open))
                synced.acknowledgements = std::move(*found);
            return std::function<void()>([this, synced] { SyncDone(synced); });
        });
}

void AlarmNotifier::SyncDone(const Synced& synced)
{
    const QString error = synced.stored ? QString() : synced.error;
    // Prints only when the error text changes: a long outage gives one line, its end another, and
    // a first sync that succeeds none.
    if (error != std::exchange(m_syncError, error))
        m_out.Print(
            error.isEmpty()
                ? QStringLiteral("Alarms: the server has them again")
                : QStringLiteral("Alarms: kept in the journal, not on the server: %1").arg(OneLine(error)));
    if (synced.stored) {
        if (synced.throughSequence > 0 && !m_journal.AlarmEventsSent(synced.throughSequence))
            m_out.Print(QStringLiteral("Alarms: %1").arg(m_journal.Error()));
        // Only what went with this job leaves, from the front: with 2 sent and 3 held now, the
        // newest stays for the next sync.
        m_unjournaled.erase(m_unjournaled.begin(),
                            m_unjournaled.begin() +
                                static_cast<std::ptrdiff_t>(std::min(synced.sent, m_unjournaled.size())));
    }
    m_tableMade = m_tableMade || synced.tableMade;
    if (synced.highest)
        m_book.NumberAbove(*synced.highest);
    for (const AlarmEvent& acknowledgement : synced.acknowledgements)
        TakeAcknowledgement(acknowledgement);
    // Serves a request that came while the job was running.
    if (m_syncWanted)
        Sync();
}

void AlarmNotifier::TakeAcknowledgement(const AlarmEvent& acknowledgement)
{
    // Each sync asks about all open alarms, so an acknowledgement can come back more than once;
    // when the book has nothing to change, it is not logged again.
    auto changes = m_book.Acknowledged(acknowledgement);
    if (!changes)
        return;
    const QString line =
        QStringLiteral("Alarm %1 acknowledged by %2 (%3, user %4 on %5): %6; no more repeats")
            .arg(acknowledgement.alarm)
            .arg(OneLine(acknowledgement.by), IsoTimeWithOffset(acknowledgement.at.toLocalTime()),
                 OneLine(acknowledgement.systemUser), OneLine(acknowledgement.host),
                 OneLine(acknowledgement.comment));
    m_out.Print(line);
    m_logger.NoteAuditEvent(line);
    Apply(std::move(*changes));
}

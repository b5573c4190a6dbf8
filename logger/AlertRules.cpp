/*
 * Decides when readings, silence and cycle outcomes become events, by comparing each with the
 * state remembered from before. Temperatures pass through ZoneOf and must then hold for a run of
 * polls; database, backlog, table and journal states change at once. GoodReading also ends the
 * silence that Quiet began, so the two share m_silent. Restored keeps no state and is raised for
 * each cycle that restored something.
 */
#include "AlertRules.h"

#include <algorithm>
#include <utility>

QString AlertEventName(AlertEvent event)
{
    switch (event) {
    case AlertEvent::High: return QStringLiteral("high");
    case AlertEvent::Low: return QStringLiteral("low");
    case AlertEvent::Normal: return QStringLiteral("normal");
    case AlertEvent::Silent: return QStringLiteral("silent");
    case AlertEvent::Answering: return QStringLiteral("answering");
    case AlertEvent::DatabaseDown: return QStringLiteral("database-down");
    case AlertEvent::DatabaseUp: return QStringLiteral("database-up");
    case AlertEvent::Backlog: return QStringLiteral("backlog");
    case AlertEvent::DatabaseSwitched: return QStringLiteral("database-switched");
    case AlertEvent::Restored: return QStringLiteral("restored");
    case AlertEvent::TableDamaged: return QStringLiteral("table-damaged");
    case AlertEvent::JournalFailing: return QStringLiteral("journal-failing");
    }
    return {};
}

// With TH 22, TL 21 and a band of 1.0 the result is 0.5; with TH 30 and TL 20 it stays 1.0.
double EffectiveAlertBand(double band, double th, double tl) { return std::min(band, (th - tl) / 2); }

AlertRules::Zone AlertRules::ZoneOf(double celsius, double th, double tl) const
{
    // The thresholds are tested before the band, so a jump from High to below TL is Low at once.
    // With TH 30, TL 20 and band 1, a High state holds at 29.0 and ends at 28.9, while 29.5
    // reached from Between stays Between.
    if (celsius >= th)
        return Zone::High;
    if (celsius <= tl)
        return Zone::Low;
    // Within the band inside a threshold crossed, the state holds.
    const double band = EffectiveAlertBand(m_band, th, tl);
    if (m_zone == Zone::High && celsius >= th - band)
        return Zone::High;
    if (m_zone == Zone::Low && celsius <= tl + band)
        return Zone::Low;
    return Zone::Between;
}

std::vector<AlertEvent> AlertRules::GoodReading(double celsius, std::optional<double> th,
                                                std::optional<double> tl)
{
    std::vector<AlertEvent> events;
    if (std::exchange(m_silent, false))
        events.push_back(AlertEvent::Answering);
    if (!th || !tl) {
        // Unknown thresholds judge nothing; a run starts again once known.
        m_inARow = 0;
        return events;
    }
    const Zone zone = ZoneOf(celsius, *th, *tl);
    // Stops counting at kPollsInARow, which is all Judged() needs. These readings need not agree
    // on a zone.
    if (m_judged < kPollsInARow)
        ++m_judged;
    // A reading back in the present zone breaks the run towards another.
    if (zone == m_zone) {
        m_inARow = 0;
        return events;
    }
    // From Between, the zones High, High, Low count 1, 2, 1 and raise nothing; a third High in
    // place of Low raises the event.
    m_inARow = zone == m_candidate ? m_inARow + 1 : 1;
    m_candidate = zone;
    if (m_inARow < kPollsInARow)
        return events;
    m_zone = zone;
    m_inARow = 0;
    events.push_back(zone == Zone::High  ? AlertEvent::High
                     : zone == Zone::Low ? AlertEvent::Low
                                         : AlertEvent::Normal);
    return events;
}

std::optional<AlertEvent> AlertRules::Quiet(std::chrono::steady_clock::duration since)
{
    // Exactly 30 s is already silent. After that only a good reading clears m_silent and lets the
    // event come again.
    if (m_silent || since < kSilentAfter)
        return std::nullopt;
    m_silent = true;
    return AlertEvent::Silent;
}

std::vector<AlertEvent> AlertRules::CycleEnded(const CycleOutcome& outcome)
{
    std::vector<AlertEvent> events;
    // A cycle with no reading to store says nothing about the server.
    if (outcome.own != CycleOutcome::Own::NotTaken) {
        if (outcome.OwnStored()) {
            if (m_database == Database::Down)
                events.push_back(AlertEvent::DatabaseUp);
            m_database = Database::Up;
        } else {
            // Unknown passes here too, so a first cycle that fails raises DatabaseDown, while a
            // first success raises nothing.
            if (m_database != Database::Down)
                events.push_back(AlertEvent::DatabaseDown);
            m_database = Database::Down;
        }
    }
    if (outcome.serverReached && !outcome.server.isEmpty()) {
        // The first server seen is only remembered, since there is none to have switched from.
        if (!m_server.isEmpty() && outcome.server != m_server)
            events.push_back(AlertEvent::DatabaseSwitched);
        m_server = outcome.server;
    }
    // 12 waiting is no backlog, 13 is; falling back to 12 lets the event come again.
    const bool backlog = outcome.waiting > kBacklogAbove;
    if (backlog && !m_backlog)
        events.push_back(AlertEvent::Backlog);
    m_backlog = backlog;
    // Once a cycle reaches the server and finds the table needing repair,
    // and again only after one found it sound.
    if (outcome.serverReached) {
        // A cycle that did not reach the server leaves the flag alone, so an outage does not raise
        // the same damage twice.
        const bool damaged = !outcome.tableDamage.isEmpty();
        if (damaged && !m_tableDamaged)
            events.push_back(AlertEvent::TableDamaged);
        m_tableDamaged = damaged;
    }
    // Once the journal cannot be written, and again only after it could.
    const bool failing = !outcome.journalFailure.isEmpty();
    if (failing && !m_journalFailing)
        events.push_back(AlertEvent::JournalFailing);
    m_journalFailing = failing;
    // Each time: the server lost rows it had confirmed.
    if (outcome.restored > 0)
        events.push_back(AlertEvent::Restored);
    return events;
}

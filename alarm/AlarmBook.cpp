/*
 * Keeps the open alarms in m_open, keyed by number, and answers each call with the rows to record
 * and the notices to send; it writes and sends nothing itself. Resume rebuilds the map from
 * earlier rows and has to come before Update, or an alarm still open would be raised again under a
 * new number. Update raises and clears, Tick repeats and escalates, and Acknowledged closes what
 * had already cleared. Waits are measured on the steady clock, while the times put into events
 * come from the wall clock.
 */
#include "AlarmBook.h"

#include <algorithm>

// The clock is kept by reference and must outlive the book.
AlarmBook::AlarmBook(AlarmSettings settings, const Clock& clock)
    : m_settings(settings)
    , m_clock(clock)
{
}

void AlarmBook::NumberAbove(std::int64_t highest) { m_highest = std::max(m_highest, highest); }

// Rows are replayed in the order given, so a step has effect only after its alarm's Raised row; a
// row for a number not in the map only pushes the numbering up.
std::vector<AlarmNotice> AlarmBook::Resume(std::span<const AlarmEvent> events)
{
    // Steady times of an earlier run mean nothing in this one, so the waits for repeat and
    // escalation start again from here.
    const auto now = m_clock.Steady();
    for (const AlarmEvent& event : events) {
        NumberAbove(event.alarm);
        if (event.step == AlarmStep::Raised) {
            Incident incident{{event.alarm, event.kind, event.at, event.value}, event.th, event.tl, now, now};
            m_open.insert_or_assign(event.alarm, incident);
        }
        const auto found = m_open.find(event.alarm);
        if (found == m_open.end())
            continue;
        Incident& incident = found->second;
        if (event.step == AlarmStep::Closed)
            m_open.erase(found);
        else if (event.step == AlarmStep::Cleared)
            incident.facts.cleared = true;
        else if (event.step == AlarmStep::Escalated)
            incident.escalated = true;
        else if (event.step == AlarmStep::Notified || event.step == AlarmStep::Failed)
            incident.told = true;
        else if (event.step == AlarmStep::Acknowledged) {
            incident.facts.acknowledged = true;
            incident.facts.acknowledgedBy = event.by;
        }
    }
    std::vector<AlarmNotice> untold;
    for (const auto& [alarm, incident] : m_open) {
        if (!incident.told && Unanswered(alarm))
            untold.push_back({EventOf(incident, AlarmStep::Raised), incident.facts.since});
    }
    return untold;
}

AlarmEvent AlarmBook::EventOf(const Incident& incident, AlarmStep step) const
{
    // The time is now, but the value and thresholds are those of the raising, even in later
    // repeats.
    return {incident.facts.alarm, incident.facts.kind, step,       UtcOf(m_clock.Wall()),
            incident.facts.value, incident.th,         incident.tl};
}

// Cleared incidents are passed over, so a kind that returns gets a new number while its old alarm
// still awaits acknowledgement.
AlarmBook::Incident* AlarmBook::Uncleared(AlarmKind kind)
{
    for (auto& [alarm, incident] : m_open)
        if (incident.facts.kind == kind && !incident.facts.cleared)
            return &incident;
    return nullptr;
}

bool AlarmBook::LastedEnough(AlarmKind kind, bool present)
{
    if (kind != AlarmKind::High && kind != AlarmKind::Low)
        return present;
    if (!present) {
        m_pending.erase(kind);
        return false;
    }
    // try_emplace keeps the first sighting: with a delay of 60 s and a first sighting at 100 s, a
    // call at 130 s gives 30 and waits, one at 160 s gives 60 and lets the alarm be raised.
    const auto since = m_pending.try_emplace(kind, m_clock.Steady()).first->second;
    return m_clock.Steady() - since >= m_settings.delay;
}

void AlarmBook::Raise(AlarmKind kind, const AlarmCondition& condition, AlarmChanges& changes)
{
    m_pending.erase(kind);
    const auto now = m_clock.Steady();
    Incident incident{{++m_highest, kind, {}, condition.value}, condition.th, condition.tl, now, now};
    const AlarmEvent raised = EventOf(incident, AlarmStep::Raised);
    incident.facts.since = raised.at;
    m_open.emplace(incident.facts.alarm, incident);
    changes.record.push_back(raised);
    changes.notify.push_back({raised, raised.at});
}

void AlarmBook::Clear(Incident& incident, AlarmChanges& changes)
{
    incident.facts.cleared = true;
    const AlarmEvent cleared = EventOf(incident, AlarmStep::Cleared);
    changes.record.push_back(cleared);
    // The escalation list hears of the end only if the alarm had been escalated.
    changes.notify.push_back({cleared, incident.facts.since, true, incident.escalated});
    if (incident.facts.acknowledged) {
        changes.record.push_back(EventOf(incident, AlarmStep::Closed));
        // Copied out because erase destroys the node that incident refers to.
        const std::int64_t alarm = incident.facts.alarm;
        m_open.erase(alarm);
    }
}

AlarmChanges AlarmBook::Update(const std::map<AlarmKind, AlarmCondition>& conditions)
{
    AlarmChanges changes;
    for (const auto& [kind, condition] : conditions) {
        Incident* open = Uncleared(kind);
        if (open != nullptr && !condition.present)
            Clear(*open, changes);
        else if (open == nullptr && LastedEnough(kind, condition.present))
            Raise(kind, condition, changes);
    }
    return changes;
}

AlarmChanges AlarmBook::Tick()
{
    AlarmChanges changes;
    const auto now = m_clock.Steady();
    for (auto& [alarm, incident] : m_open) {
        if (!Unanswered(alarm))
            continue;
        // Escalation goes first and also resets toldAt: with repeat 600 s and escalateAfter 1800
        // s, a tick at 1800 s only escalates, and the next repeat, at 2400 s, goes to both lists.
        if (m_settings.escalateAfter.count() > 0 && !incident.escalated &&
            now - incident.raisedAt >= m_settings.escalateAfter) {
            incident.escalated = true;
            incident.toldAt = now;
            const AlarmEvent escalated = EventOf(incident, AlarmStep::Escalated);
            changes.record.push_back(escalated);
            changes.notify.push_back({escalated, incident.facts.since, false, true});
        } else if (m_settings.repeat.count() > 0 && now - incident.toldAt >= m_settings.repeat) {
            incident.toldAt = now;
            const AlarmEvent repeated = EventOf(incident, AlarmStep::Repeated);
            changes.record.push_back(repeated);
            changes.notify.push_back({repeated, incident.facts.since, true, incident.escalated});
        }
    }
    return changes;
}

std::optional<AlarmChanges> AlarmBook::Acknowledged(const AlarmEvent& acknowledgement)
{
    AlarmChanges changes;
    const auto found = m_open.find(acknowledgement.alarm);
    if (found == m_open.end() || found->second.facts.acknowledged)
        return std::nullopt;
    Incident& incident = found->second;
    incident.facts.acknowledged = true;
    incident.facts.acknowledgedBy = acknowledgement.by;
    // An alarm not yet cleared yields an empty AlarmChanges, which is not the same as nullopt: the
    // acknowledgement did count.
    if (incident.facts.cleared) {
        changes.record.push_back(EventOf(incident, AlarmStep::Closed));
        m_open.erase(found);
    }
    return changes;
}

AlarmEvent AlarmBook::Attempted(const AlarmEvent& about, const QString& way, const QString& to,
                                const QString& failure) const
{
    AlarmEvent attempt = about;
    attempt.step = failure.isEmpty() ? AlarmStep::Notified : AlarmStep::Failed;
    attempt.at = UtcOf(m_clock.Wall());
    attempt.way = way;
    // The strings go in with one arg call, so a "%1" inside the failure text stays as it is.
    attempt.detail = failure.isEmpty()
                         ? QStringLiteral("%1 to %2").arg(AlarmStepName(about.step), to)
                         : QStringLiteral("%1 to %2: %3").arg(AlarmStepName(about.step), to, failure);
    attempt.sequence = 0;
    return attempt;
}

std::vector<AlarmBook::Open> AlarmBook::OpenAlarms() const
{
    std::vector<Open> open;
    for (const auto& [alarm, incident] : m_open)
        open.push_back(incident.facts);
    return open;
}

bool AlarmBook::Unanswered(std::int64_t alarm) const
{
    const auto found = m_open.find(alarm);
    return found != m_open.end() && !found->second.facts.acknowledged && !found->second.facts.cleared;
}

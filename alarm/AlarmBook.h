#pragma once

#include "AlarmEvent.h"
#include "Clock.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

// How alarms go on once raised.
struct AlarmSettings {
    // How long a temperature stays at or past a threshold before its alarm.
    std::chrono::seconds delay{0};
    // Sent again this often while nobody acknowledges it; 0: never.
    std::chrono::seconds repeat{0};
    // Sent to the escalation list too once unacknowledged this long; 0: never.
    std::chrono::seconds escalateAfter{0};
};

// What the logger finds of one kind of trouble now: there or not, and the
// facts that go with it.
struct AlarmCondition {
    bool present = false;
    QString value = {};
    QString th = {};
    QString tl = {};
};

// Someone is to be told: the step (raised, repeated, escalated, cleared)
// and to which lists.
struct AlarmNotice {
    AlarmEvent event;
    // When the alarm was raised.
    QDateTime since;
    bool first = true;
    bool escalation = false;
};

// What a change did: the rows to record, in order, and who to tell.
struct AlarmChanges {
    std::vector<AlarmEvent> record;
    std::vector<AlarmNotice> notify;
};

// The alarms' rules, knowing nothing of mail, servers or files: an alarm
// is raised when its condition appears (a temperature after the delay),
// told again at the repeat while nobody has acknowledged it, told to the
// escalation list once past its time, cleared when the condition goes, and
// closed once cleared and acknowledged. One alarm of a kind at a time.
class AlarmBook {
public:
    AlarmBook(AlarmSettings settings, const Clock& clock);

    // Numbers go on above this (the journal's or the server's highest).
    void NumberAbove(std::int64_t highest);
    // Open alarms of an earlier run, from what its rows said; who is to be
    // told of those it never told anyone of (it stopped first).
    [[nodiscard]] std::vector<AlarmNotice> Resume(std::span<const AlarmEvent> events);

    // The conditions judged now; a kind left out stays as it is.
    [[nodiscard]] AlarmChanges Update(const std::map<AlarmKind, AlarmCondition>& conditions);
    // Repeats and escalations that are due.
    [[nodiscard]] AlarmChanges Tick();
    // Someone acknowledged an alarm (a row found on the server): repeats
    // stop, and a cleared one closes. Nothing for one closed or acknowledged
    // already, or not known here.
    [[nodiscard]] std::optional<AlarmChanges> Acknowledged(const AlarmEvent& acknowledgement);
    // How an attempt to tell someone went: failure empty when delivered.
    [[nodiscard]] AlarmEvent Attempted(const AlarmEvent& about, const QString& way, const QString& to,
                                       const QString& failure) const;

    // The alarms not closed, and those nobody has acknowledged.
    struct Open {
        std::int64_t alarm = 0;
        AlarmKind kind = AlarmKind::High;
        QDateTime since = {};
        QString value = {};
        bool cleared = false;
        bool acknowledged = false;
        QString acknowledgedBy = {};
    };
    [[nodiscard]] std::vector<Open> OpenAlarms() const;
    [[nodiscard]] bool IsOpen(std::int64_t alarm) const { return m_open.contains(alarm); }
    // Still to be told: open, neither acknowledged nor cleared.
    [[nodiscard]] bool Unanswered(std::int64_t alarm) const;

private:
    struct Incident {
        Open facts;
        QString th;
        QString tl;
        std::chrono::steady_clock::time_point raisedAt;
        std::chrono::steady_clock::time_point toldAt;
        bool escalated = false;
        // Some attempt to tell someone was made.
        bool told = false;
    };

    [[nodiscard]] AlarmEvent EventOf(const Incident& incident, AlarmStep step) const;
    void Raise(AlarmKind kind, const AlarmCondition& condition, AlarmChanges& changes);
    void Clear(Incident& incident, AlarmChanges& changes);
    [[nodiscard]] Incident* Uncleared(AlarmKind kind);
    // A temperature's condition must last the delay; others count at once.
    [[nodiscard]] bool LastedEnough(AlarmKind kind, bool present);

    AlarmSettings m_settings;
    const Clock& m_clock;
    std::int64_t m_highest = 0;
    std::map<std::int64_t, Incident> m_open;
    // Since when a temperature's condition has been there, not yet raised.
    std::map<AlarmKind, std::chrono::steady_clock::time_point> m_pending;
};

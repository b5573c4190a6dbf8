#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

// What an alarm is about.
enum class AlarmKind { High, Low, Silent, NotStored, JournalFailing, TableDamaged };

// One step in an alarm's life, as its table records it.
enum class AlarmStep { Raised, Notified, Failed, Repeated, Escalated, Acknowledged, Cleared, Closed };

// A wall clock's time as a UTC date and time, to the millisecond.
[[nodiscard]] QDateTime UtcOf(std::chrono::system_clock::time_point at);

// The names the table, the log and the webhook use: "high", "not-stored".
[[nodiscard]] QString AlarmKindName(AlarmKind kind);
[[nodiscard]] std::optional<AlarmKind> AlarmKindNamed(const QString& name);
[[nodiscard]] QString AlarmStepName(AlarmStep step);
[[nodiscard]] std::optional<AlarmStep> AlarmStepNamed(const QString& name);

// One row of an alarm's table: the alarm's number, what happened, when,
// and what it was about. Texts are as people read them; an empty one is
// none (NULL).
struct AlarmEvent {
    std::int64_t alarm = 0;
    AlarmKind kind = AlarmKind::High;
    AlarmStep step = AlarmStep::Raised;
    QDateTime at = {}; // UTC
    // The value that raised it and the thresholds then ("9.5", "8.0").
    QString value = {};
    QString th = {};
    QString tl = {};
    // For a notification: mail, webhook or command; to whom; why it failed.
    QString way = {};
    QString detail = {};
    // For an acknowledgement: who, why, and from which account and host.
    QString by = {};
    QString comment = {};
    QString systemUser = {};
    QString host = {};
    // The logger's own number for the event, so one sent twice is stored
    // once; 0 for one recorded elsewhere (an acknowledgement).
    std::int64_t sequence = 0;

    friend bool operator==(const AlarmEvent&, const AlarmEvent&) = default;
};

// The longest name and comment an acknowledgement takes, in characters.
inline constexpr int kLongestAcknowledgementText = 200;

/*
 * Translates alarm kinds and steps to their texts and back, and wall-clock times to UTC dates. Two
 * constant tables pair each value with its name, and one pair of templates searches them in either
 * direction, so a name written by one is read back by the other. A new enum value needs its row
 * here, or it has no name.
 */
#include "AlarmEvent.h"

#include <array>
#include <utility>

namespace {

constexpr std::array kKinds = {
    std::pair{AlarmKind::High, "high"},
    std::pair{AlarmKind::Low, "low"},
    std::pair{AlarmKind::Silent, "silent"},
    std::pair{AlarmKind::NotStored, "not-stored"},
    std::pair{AlarmKind::JournalFailing, "journal-failing"},
    std::pair{AlarmKind::TableDamaged, "table-damaged"},
};

constexpr std::array kSteps = {
    std::pair{AlarmStep::Raised, "raised"},       std::pair{AlarmStep::Notified, "notified"},
    std::pair{AlarmStep::Failed, "failed"},       std::pair{AlarmStep::Repeated, "repeated"},
    std::pair{AlarmStep::Escalated, "escalated"}, std::pair{AlarmStep::Acknowledged, "acknowledged"},
    std::pair{AlarmStep::Cleared, "cleared"},     std::pair{AlarmStep::Closed, "closed"},
};

// A linear search; a value without a row gives a null string.
template <typename Value, std::size_t N>
QString NameIn(const std::array<std::pair<Value, const char*>, N>& names, Value value)
{
    for (const auto& [each, name] : names)
        if (each == value)
            return QString::fromLatin1(name);
    return {};
}

// The match is exact and case-sensitive: "high" is found, "High" gives nothing.
template <typename Value, std::size_t N>
std::optional<Value> ValueIn(const std::array<std::pair<Value, const char*>, N>& names, const QString& name)
{
    for (const auto& [each, text] : names)
        if (name == QLatin1StringView(text))
            return each;
    return std::nullopt;
}

} // namespace

QDateTime UtcOf(std::chrono::system_clock::time_point at)
{
    // The cast drops whatever is finer than a millisecond.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString AlarmKindName(AlarmKind kind) { return NameIn(kKinds, kind); }
std::optional<AlarmKind> AlarmKindNamed(const QString& name) { return ValueIn(kKinds, name); }
QString AlarmStepName(AlarmStep step) { return NameIn(kSteps, step); }
std::optional<AlarmStep> AlarmStepNamed(const QString& name) { return ValueIn(kSteps, name); }

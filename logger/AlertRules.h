#pragma once

#include "CycleOutcome.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// A change of state worth telling someone about.
enum class AlertEvent { High, Low, Normal, Silent, Answering, DatabaseDown, DatabaseUp, Backlog };

// The event's name, as the alert command receives it in VORLANE_EVENT.
[[nodiscard]] QString AlertEventName(AlertEvent event);

// When a change of state becomes an event: each once per change, never
// again while the state lasts, and no "normal" at start. A temperature
// must hold for a few polls in a row, so one noisy reading near a threshold
// raises nothing.
class AlertRules {
public:
    static constexpr int kPollsInARow = 3;
    static constexpr std::chrono::seconds kSilentAfter{30};
    static constexpr int kBacklogAbove = 12;

    // A poll's good reading, with the thresholds as known then.
    [[nodiscard]] std::vector<AlertEvent> GoodReading(double celsius, std::optional<double> th,
                                                      std::optional<double> tl);
    // The time since the last good reply (or since start, before any).
    [[nodiscard]] std::optional<AlertEvent> Quiet(std::chrono::steady_clock::duration since);
    [[nodiscard]] std::vector<AlertEvent> CycleEnded(const CycleOutcome& outcome);

private:
    enum class Zone { Between, High, Low };
    enum class Database { Unknown, Up, Down };

    Zone m_zone = Zone::Between;
    Zone m_candidate = Zone::Between;
    int m_inARow = 0;
    bool m_silent = false;
    Database m_database = Database::Unknown;
    bool m_backlog = false;
};

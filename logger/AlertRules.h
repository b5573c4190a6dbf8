#pragma once

#include "CycleOutcome.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

// A change of state worth telling someone about.
enum class AlertEvent {
    High,
    Low,
    Normal,
    Silent,
    Answering,
    DatabaseDown,
    DatabaseUp,
    Backlog,
    DatabaseSwitched,
    Restored,
    TableDamaged,
    JournalFailing
};

// The event's name, as the alert command receives it in VORLANE_EVENT.
[[nodiscard]] QString AlertEventName(AlertEvent event);

// The band a temperature must leave a threshold by before it is normal
// again: the one asked for, narrowed to half the gap between TH and TL so
// that normal stays between them.
[[nodiscard]] double EffectiveAlertBand(double band, double th, double tl);

// When a change of state becomes an event: each once per change, never
// again while the state lasts, and no "normal" at start. A temperature
// must hold for a few polls in a row, so one noisy reading near a threshold
// raises nothing; and as the device's own thermostat does, it is high at or
// above TH but normal again only below TH less the band (low and TL alike),
// so one hovering at a threshold raises one event, not one a minute.
class AlertRules {
public:
    static constexpr int kPollsInARow = 3;
    static constexpr std::chrono::seconds kSilentAfter{30};
    static constexpr int kBacklogAbove = 12;
    // Two steps of the device.
    static constexpr double kDefaultBand = 1.0;

    explicit AlertRules(double band = kDefaultBand)
        : m_band(band)
    {
    }

    // A poll's good reading, with the thresholds as known then.
    [[nodiscard]] std::vector<AlertEvent> GoodReading(double celsius, std::optional<double> th,
                                                      std::optional<double> tl);
    // The time since the last good reply (or since start, before any).
    [[nodiscard]] std::optional<AlertEvent> Quiet(std::chrono::steady_clock::duration since);
    [[nodiscard]] std::vector<AlertEvent> CycleEnded(const CycleOutcome& outcome);

    // The temperature's state as judged so far; Judged() once enough good
    // readings with known thresholds have come to say it.
    [[nodiscard]] bool Judged() const { return m_judged >= kPollsInARow; }
    [[nodiscard]] bool High() const { return m_zone == Zone::High; }
    [[nodiscard]] bool Low() const { return m_zone == Zone::Low; }

private:
    enum class Zone { Between, High, Low };
    enum class Database { Unknown, Up, Down };

    [[nodiscard]] Zone ZoneOf(double celsius, double th, double tl) const;

    double m_band;
    Zone m_zone = Zone::Between;
    Zone m_candidate = Zone::Between;
    int m_inARow = 0;
    int m_judged = 0;
    bool m_silent = false;
    Database m_database = Database::Unknown;
    bool m_backlog = false;
    bool m_tableDamaged = false;
    bool m_journalFailing = false;
    // The list's server the record last went to.
    QString m_server;
};

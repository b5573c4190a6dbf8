#pragma once

#include "CycleOutcome.h"
#include "Logger.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/family.h>
#include <prometheus/gauge.h>

#include <map>
#include <prometheus/registry.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <variant>

// The logger's state for Prometheus: GET /metrics on the address given, in
// the text format, served by prometheus-cpp's own HTTP server on threads of
// its own. The values are set here as the logger reports them, so a scrape
// never waits for the logger's loop.
class MetricsExporter : public QObject {
    Q_OBJECT

public:
    // Listens on ADDRESS:PORT; the text says why it cannot.
    [[nodiscard]] static std::variant<std::unique_ptr<MetricsExporter>, QString>
    Listen(const QString& address, const Logger& logger);
    ~MetricsExporter() override;
    Q_DISABLE_COPY_MOVE(MetricsExporter)

    // Made by Listen() alone.
    struct Key {
        explicit Key() = default;
    };
    MetricsExporter(Key /*unused*/, std::unique_ptr<prometheus::Exposer> exposer, const Logger& logger);

private:
    // A gauge present only while its value is known.
    class OptionalGauge {
    public:
        OptionalGauge(prometheus::Family<prometheus::Gauge>& family, prometheus::Labels labels);
        void Set(std::optional<double> value);

    private:
        prometheus::Family<prometheus::Gauge>& m_family;
        prometheus::Labels m_labels;
        prometheus::Gauge* m_gauge = nullptr;
    };

    // A gauge labelled with the database server in use: one series, the
    // last server's removed when it changes; and one at 0 for each server
    // passed over for lacking the last write, while it is.
    class ServerGauge {
    public:
        ServerGauge(prometheus::Family<prometheus::Gauge>& family, prometheus::Labels labels);
        void Set(const QString& server, double value, const QStringList& leftBehind);

    private:
        prometheus::Family<prometheus::Gauge>& m_family;
        prometheus::Labels m_labels;
        prometheus::Gauge* m_gauge = nullptr;
        QString m_server;
        std::map<QString, prometheus::Gauge*> m_leftBehind;
    };

    // The series that do not change, and those at zero until an event.
    void ShowFromTheStart();
    // Updated as the logger's state changes, and as a reading grows old.
    void Follow();
    // One series of a gauge of its own, labelled with the table.
    prometheus::Gauge& TableGauge(const char* name, const char* help);
    void Update();
    void Polled(bool good);
    void CycleEnded(const CycleOutcome& outcome);

    const Logger& m_logger;
    std::shared_ptr<prometheus::Registry> m_registry;
    std::unique_ptr<prometheus::Exposer> m_exposer;
    prometheus::Labels m_table;
    OptionalGauge m_temperature;
    OptionalGauge m_thermostatHigh;
    OptionalGauge m_thermostatLow;
    OptionalGauge m_lastReading;
    prometheus::Gauge& m_lastStored;
    prometheus::Gauge& m_started;
    prometheus::Gauge& m_interval;
    prometheus::Gauge& m_deviceUp;
    ServerGauge m_databaseUp;
    prometheus::Gauge& m_waiting;
    prometheus::Gauge& m_held;
    prometheus::Gauge& m_memoryOnly;
    prometheus::Gauge& m_sealPlace;
    prometheus::Gauge& m_openAlarms;
    prometheus::Gauge& m_unacknowledgedAlarms;
    prometheus::Family<prometheus::Counter>& m_polls;
    prometheus::Family<prometheus::Counter>& m_cycles;
    // By server, each added as readings are first stored again on it.
    prometheus::Family<prometheus::Counter>& m_restored;
    // Each series of a counter found once, not by its labels at each event;
    // every one there from the first scrape, at zero.
    prometheus::Counter& m_pollsOk;
    prometheus::Counter& m_pollsError;
    prometheus::Counter& m_cyclesStored;
    prometheus::Counter& m_cyclesFailed;
    prometheus::Counter& m_cyclesSkipped;
    // Whether the device is up changes with time alone: looked at again when
    // its last good reply turns stale, if nothing has changed before.
    QTimer m_refresh;
};

#include "MetricsExporter.h"

#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Labels;

// One HTTP thread: a scrape a second is the most any server asks.
constexpr std::size_t kServerThreads = 1;

Family<Gauge>& GaugeFamily(prometheus::Registry& registry, const char* name, const char* help)
{
    return BuildGauge().Name(name).Help(help).Register(registry);
}

Labels With(Labels labels, const char* name, const char* value)
{
    labels.emplace(name, value);
    return labels;
}

// The HTTP library says only that it could not bind: a socket of our own,
// bound and let go at once, says why in the operator's terms.
std::optional<QString> WhyCannotListen(const QString& address)
{
    const QStringList parts = address.split(u':');
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(parts.value(1).toUInt()));
    if (parts.size() != 2 ||
        ::inet_pton(AF_INET, parts[0].toLatin1().constData(), &socketAddress.sin_addr) != 1)
        return std::nullopt; // the library will say
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return std::nullopt;
    const int on = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool bound =
        ::bind(probe, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) == 0;
    const int error = errno;
    ::close(probe);
    if (bound)
        return std::nullopt;
    switch (error) {
    case EADDRINUSE:
        return QStringLiteral("%1 is in use by another program: give each logger its own metrics "
                              "address (metrics = 127.0.0.1:PORT)")
            .arg(address);
    case EADDRNOTAVAIL: return QStringLiteral("%1 is not an address of this host").arg(address);
    case EACCES:
        return QStringLiteral("%1: ports below 1024 need privileges the logger has not").arg(address);
    default: return QStringLiteral("%1: %2").arg(address, QString::fromLocal8Bit(std::strerror(error)));
    }
}

std::optional<double> Seconds(const QDateTime& when)
{
    if (!when.isValid())
        return std::nullopt;
    return static_cast<double>(when.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

MetricsExporter::OptionalGauge::OptionalGauge(Family<Gauge>& family, Labels labels)
    : m_family(family)
    , m_labels(std::move(labels))
{
}

void MetricsExporter::OptionalGauge::Set(std::optional<double> value)
{
    if (!value) {
        if (m_gauge != nullptr)
            m_family.Remove(m_gauge);
        m_gauge = nullptr;
        return;
    }
    if (m_gauge == nullptr)
        m_gauge = &m_family.Add(m_labels);
    m_gauge->Set(*value);
}

std::variant<std::unique_ptr<MetricsExporter>, QString> MetricsExporter::Listen(const QString& address,
                                                                                const Logger& logger)
{
    if (const auto why = WhyCannotListen(address))
        return QStringLiteral("metrics: cannot listen on ") + *why;
    std::unique_ptr<prometheus::Exposer> exposer;
    try {
        exposer = std::make_unique<prometheus::Exposer>(address.toStdString(), kServerThreads);
    } catch (const std::exception& error) {
        return QStringLiteral("metrics: cannot listen on %1: %2")
            .arg(address, QString::fromUtf8(error.what()));
    }
    return std::unique_ptr<MetricsExporter>(new MetricsExporter(std::move(exposer), logger));
}

MetricsExporter::MetricsExporter(std::unique_ptr<prometheus::Exposer> exposer, const Logger& logger)
    : m_logger(logger)
    , m_registry(std::make_shared<prometheus::Registry>())
    , m_exposer(std::move(exposer))
    , m_table{{"table", logger.Snapshot().table.toStdString()}}
    , m_temperature(GaugeFamily(*m_registry, "vorlane_temperature_celsius",
                                "The thermometer's last good reading, in degrees Celsius."),
                    m_table)
    , m_thermostatHigh(GaugeFamily(*m_registry, "vorlane_thermostat_high_celsius",
                                   "The thermostat's upper threshold TH as last read or written."),
                       m_table)
    , m_thermostatLow(GaugeFamily(*m_registry, "vorlane_thermostat_low_celsius",
                                  "The thermostat's lower threshold TL as last read or written."),
                      m_table)
    , m_lastReading(GaugeFamily(*m_registry, "vorlane_last_reading_timestamp_seconds",
                                "When the thermometer last gave a good reading, in Unix seconds."),
                    m_table)
    , m_lastStored(GaugeFamily(*m_registry, "vorlane_last_stored_timestamp_seconds",
                               "When a reading was last stored on the server, in Unix seconds."),
                   m_table)
    , m_deviceUp(GaugeFamily(*m_registry, "vorlane_device_up",
                             "1 while the thermometer's last good reply is at most 10 s old.")
                     .Add(m_table))
    , m_databaseUp(
          GaugeFamily(*m_registry, "vorlane_database_up", "1 when the last cycle reached the server.")
              .Add(m_table))
    , m_waiting(GaugeFamily(*m_registry, "vorlane_journal_waiting",
                            "Readings waiting in the journal for the server.")
                    .Add(m_table))
    , m_polls(BuildCounter()
                  .Name("vorlane_polls_total")
                  .Help("Temperature polls, by whether a good answer came.")
                  .Register(*m_registry))
    , m_cycles(BuildCounter()
                   .Name("vorlane_cycles_total")
                   .Help("Logging cycles: the reading stored, not stored, or none to store.")
                   .Register(*m_registry))
{
    // Every series there from the first scrape, at zero.
    for (const char* result : {"ok", "error"})
        m_polls.Add(With(m_table, "result", result));
    for (const char* result : {"stored", "failed", "skipped"})
        m_cycles.Add(With(m_table, "result", result));
    connect(&logger, &Logger::Changed, this, &MetricsExporter::Update);
    connect(&logger, &Logger::Polled, this, &MetricsExporter::Polled);
    connect(&logger, &Logger::CycleEnded, this, &MetricsExporter::CycleEnded);
    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, &MetricsExporter::Update);
    m_refresh.start();
    Update();
    m_exposer->RegisterCollectable(m_registry);
}

MetricsExporter::~MetricsExporter() { m_exposer->RemoveCollectable(m_registry); }

void MetricsExporter::Update()
{
    const LoggerSnapshot snapshot = m_logger.Snapshot();
    m_temperature.Set(snapshot.celsius);
    m_thermostatHigh.Set(snapshot.th);
    m_thermostatLow.Set(snapshot.tl);
    m_lastReading.Set(Seconds(snapshot.readAt));
    m_lastStored.Set(Seconds(snapshot.lastStored));
    m_deviceUp.Set(snapshot.deviceUp ? 1 : 0);
    m_databaseUp.Set(snapshot.databaseUp.value_or(false) ? 1 : 0);
    m_waiting.Set(snapshot.waiting);
}

void MetricsExporter::Polled(bool good)
{
    m_polls.Add(With(m_table, "result", good ? "ok" : "error")).Increment();
}

void MetricsExporter::CycleEnded(const CycleOutcome& outcome)
{
    const char* result = outcome.OwnStored()                          ? "stored"
                         : outcome.own == CycleOutcome::Own::NotTaken ? "skipped"
                                                                      : "failed";
    m_cycles.Add(With(m_table, "result", result)).Increment();
}

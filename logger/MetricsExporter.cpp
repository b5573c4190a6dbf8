/*
 * Keeps a set of Prometheus series in step with the logger and has them served over HTTP. Listen
 * checks the address and starts the server, then the constructor creates the series, fills them
 * and only then registers them for scraping. From there the logger's signals drive it: a change
 * copies a whole snapshot into the gauges, while polls and finished cycles add to counters. A
 * scrape reads the registry alone and never calls the logger. One timer covers the change that
 * comes without a signal, a reading growing too old.
 */
#include "MetricsExporter.h"

#include "HttpErrors.h"
#include "ListenAddress.h"

#include <CivetServer.h>

#include <QDateTime>
#include <QStringList>

#include <exception>
#include <string>
#include <vector>

namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Labels;

// A thread for each connection a scrape may find ahead of it, and a short
// wait for a request: clients that connect and say nothing (a port scan,
// a stuck proxy) never hold a scrape back.
constexpr const char* kServerThreads = "40";
constexpr const char* kRequestTimeoutMs = "1000";

Family<Gauge>& GaugeFamily(prometheus::Registry& registry, const char* name, const char* help)
{
    return BuildGauge().Name(name).Help(help).Register(registry);
}

Family<prometheus::Counter>& CounterFamily(prometheus::Registry& registry, const char* name, const char* help)
{
    return BuildCounter().Name(name).Help(help).Register(registry);
}

// The labels are taken by value, so adding one leaves the caller's set, often m_table, as it was.
// A name already present keeps its old value, as emplace does not overwrite.
Labels With(Labels labels, const char* name, const char* value)
{
    labels.emplace(name, value);
    return labels;
}

// Prometheus timestamps are seconds with a fraction: 1500 ms since the epoch gives 1.5. An invalid
// time gives no value, which lets the caller choose between no series and a zero.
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

// An unknown value takes the series out of the family, so a scrape finds no sample rather than a
// misleading 0 or an old value. The next known value adds it again with the same labels.
void MetricsExporter::OptionalGauge::Set(std::optional<double> value)
{
    if (!value) {
        if (m_gauge != nullptr)
            m_family.Remove(m_gauge);
        // Remove destroys the gauge, so the pointer must be cleared; being null is also what makes
        // the next known value add a new one.
        m_gauge = nullptr;
        return;
    }
    if (m_gauge == nullptr)
        m_gauge = &m_family.Add(m_labels);
    m_gauge->Set(*value);
}

MetricsExporter::ServerGauge::ServerGauge(Family<Gauge>& family, Labels labels)
    : m_family(family)
    , m_labels(std::move(labels))
{
}

void MetricsExporter::ServerGauge::Set(const QString& server, double value, const QStringList& leftBehind)
{
    // A series cannot change its labels once added, so another server name needs another series.
    if (m_gauge == nullptr || server != m_server) {
        if (m_gauge != nullptr)
            m_family.Remove(m_gauge);
        m_gauge = &m_family.Add(With(m_labels, "server", server.toStdString().c_str()));
        m_server = server;
    }
    m_gauge->Set(value);
    for (auto left = m_leftBehind.begin(); left != m_leftBehind.end();) {
        if (leftBehind.contains(left->first)) {
            ++left;
            continue;
        }
        m_family.Remove(left->second);
        left = m_leftBehind.erase(left);
    }
    for (const QString& left : leftBehind) {
        // The server in use is skipped because its series has the same labels: Add would hand back
        // that very gauge, not a second one. A gauge newly added starts at 0, so nothing needs to
        // be set here.
        if (left != server && !m_leftBehind.contains(left))
            m_leftBehind[left] = &m_family.Add(With(m_labels, "server", left.toStdString().c_str()));
    }
}

std::variant<std::unique_ptr<MetricsExporter>, QString> MetricsExporter::Listen(const QString& address,
                                                                                const Logger& logger)
{
    // Checked before the server is built, so that the usual reasons come with advice; what goes
    // wrong later arrives as an exception and is turned into text below. Either way the caller
    // gets a QString in place of an exporter.
    if (const auto why = ListenAddress::WhyCannotListen(
            address, QStringLiteral("give each logger its own metrics address (metrics = 127.0.0.1:PORT)")))
        return QStringLiteral("metrics: cannot listen on ") + *why;
    std::unique_ptr<prometheus::Exposer> exposer;
    try {
        // Every error answer is the program's own: none echoes the request.
        CivetCallbacks callbacks;
        callbacks.http_error = AnswerHttpError;
        callbacks.begin_request = RefuseBodyOnRead;
        // The options are a flat list of names each followed by its value, so entries must be
        // added or removed in pairs.
        exposer = std::make_unique<prometheus::Exposer>(
            std::vector<std::string>{"listening_ports", address.toStdString(), "num_threads", kServerThreads,
                                     "request_timeout_ms", kRequestTimeoutMs, "additional_header",
                                     kSecurityHeaders},
            &callbacks);
    } catch (const std::exception& error) {
        return QStringLiteral("metrics: cannot listen on %1: %2")
            .arg(address, QString::fromUtf8(error.what()));
    }
    // make_unique needs a public constructor; the Key argument marks it as meant for this
    // function.
    return std::make_unique<MetricsExporter>(Key{}, std::move(exposer), logger);
}

// Members are initialised in the order the class declares them, not the order written here. The
// registry and m_table must stay declared before the gauges and counters, since TableGauge and the
// families use both. The references kept to series stay valid because the registry owns them and
// lives as long as this object.
MetricsExporter::MetricsExporter(Key /*unused*/, std::unique_ptr<prometheus::Exposer> exposer,
                                 const Logger& logger)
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
    , m_lastStored(TableGauge("vorlane_last_stored_timestamp_seconds",
                              "When a reading was last stored on the server, in Unix seconds; 0 "
                              "until the first."))
    , m_started(TableGauge("vorlane_start_time_seconds", "When the logger started, in Unix seconds."))
    , m_interval(TableGauge("vorlane_interval_seconds",
                            "The logging interval: a reading is stored every so many seconds."))
    , m_deviceUp(
          TableGauge("vorlane_device_up", "1 while the thermometer's last good reply is at most 10 s old."))
    , m_databaseUp(GaugeFamily(*m_registry, "vorlane_database_up",
                               "1 when the last cycle reached the server; server: the one in use."),
                   m_table)
    , m_waiting(TableGauge("vorlane_journal_waiting", "Readings waiting in the journal for the server."))
    , m_held(TableGauge("vorlane_journal_held",
                        "Readings the server has confirmed, held in the journal to be stored again "
                        "where a server loses them."))
    , m_memoryOnly(TableGauge("vorlane_journal_memory_only",
                              "Readings the journal could not keep, held in memory until it or the "
                              "server takes them; lost if the logger stops."))
    , m_sealPlace(
          TableGauge("vorlane_seal_checkpoint_place", "The newest seal checkpoint stored; 0: none yet."))
    , m_openAlarms(
          TableGauge("vorlane_alarms_open", "Alarms raised and not closed (cleared and acknowledged)."))
    , m_unacknowledgedAlarms(
          TableGauge("vorlane_alarms_unacknowledged", "Open alarms nobody has acknowledged yet."))
    , m_polls(CounterFamily(*m_registry, "vorlane_polls_total",
                            "Temperature polls, by whether a good answer came."))
    , m_cycles(CounterFamily(*m_registry, "vorlane_cycles_total",
                             "Logging cycles: the reading stored, not stored, or none to store."))
    , m_restored(CounterFamily(*m_registry, "vorlane_restored_total",
                               "Readings a server had confirmed and then lost (a restart, a promoted "
                               "replica), stored again on it."))
    , m_pollsOk(m_polls.Add(With(m_table, "result", "ok")))
    , m_pollsError(m_polls.Add(With(m_table, "result", "error")))
    , m_cyclesStored(m_cycles.Add(With(m_table, "result", "stored")))
    , m_cyclesFailed(m_cycles.Add(With(m_table, "result", "failed")))
    , m_cyclesSkipped(m_cycles.Add(With(m_table, "result", "skipped")))
{
    // The order matters: the HTTP server is already listening, so the registry is handed to it
    // last, once Update has put the present values in. Registered sooner, a scrape could find
    // gauges still at 0, such as a device that is up shown as down.
    ShowFromTheStart();
    Follow();
    Update();
    m_exposer->RegisterCollectable(m_registry);
}

void MetricsExporter::Follow()
{
    connect(&m_logger, &Logger::Changed, this, &MetricsExporter::Update);
    connect(&m_logger, &Logger::Polled, this, &MetricsExporter::Polled);
    connect(&m_logger, &Logger::CycleEnded, this, &MetricsExporter::CycleEnded);
    // Single shot, since Update sets the wait afresh each time from the age of the newest reading.
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, &MetricsExporter::Update);
}

void MetricsExporter::ShowFromTheStart()
{
    // The start time and interval are set here once; Update does not touch them.
    m_started.Set(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    m_interval.Set(static_cast<double>(m_logger.Interval().count()));
    // Every series there from the first scrape: a rule over it needs no
    // event to have happened first.
    for (const QString& server : m_logger.Servers())
        (void)m_restored.Add(With(m_table, "server", server.toStdString().c_str()));
}

Gauge& MetricsExporter::TableGauge(const char* name, const char* help)
{
    return GaugeFamily(*m_registry, name, help).Add(m_table);
}

// Taken out while the server and registry both still exist. The members go afterwards in reverse
// order of declaration, so the server is stopped before this object gives up its registry.
MetricsExporter::~MetricsExporter() { m_exposer->RemoveCollectable(m_registry); }

// Every gauge set here is taken from one snapshot, not from what the signal says, so it can run at
// any time and as often as wanted with the same result for the same state.
void MetricsExporter::Update()
{
    const LoggerSnapshot snapshot = m_logger.Snapshot();
    m_temperature.Set(snapshot.celsius);
    m_thermostatHigh.Set(snapshot.th);
    m_thermostatLow.Set(snapshot.tl);
    m_lastReading.Set(Seconds(snapshot.readAt));
    // Unlike the last reading, whose series is absent until there is one, this one is always
    // present and shows 0 before the first store.
    m_lastStored.Set(Seconds(snapshot.lastStored).value_or(0));
    m_deviceUp.Set(snapshot.deviceUp ? 1 : 0);
    // Before the first cycle databaseUp has no value, and that shows as 0, the same as a server
    // not reached.
    m_databaseUp.Set(snapshot.server, snapshot.databaseUp.value_or(false) ? 1 : 0, snapshot.leftBehind);
    m_waiting.Set(snapshot.waiting);
    m_held.Set(snapshot.held);
    m_memoryOnly.Set(snapshot.memoryOnly);
    m_sealPlace.Set(static_cast<double>(snapshot.sealPlace));
    m_openAlarms.Set(snapshot.openAlarms);
    m_unacknowledgedAlarms.Set(snapshot.unacknowledgedAlarms);
    // The device counts as up until its age passes the limit, so the extra millisecond puts the
    // next look just beyond it: with 6000 ms left the timer is set to 6001. Starting it again
    // replaces the earlier wait, so fresh replies keep pushing it back. Once the device is down it
    // is not started, and the next change brings Update back.
    if (snapshot.deviceUp)
        m_refresh.start(snapshot.upFor + std::chrono::milliseconds(1));
}

void MetricsExporter::Polled(bool good) { (good ? m_pollsOk : m_pollsError).Increment(); }

void MetricsExporter::CycleEnded(const CycleOutcome& outcome)
{
    // Each cycle counts in exactly one series: stored is tested first, then having no reading to
    // store, and whatever remains is a failure.
    prometheus::Counter& cycles = outcome.OwnStored()                          ? m_cyclesStored
                                  : outcome.own == CycleOutcome::Own::NotTaken ? m_cyclesSkipped
                                                                               : m_cyclesFailed;
    cycles.Increment();
    // Add returns the existing counter when the labels are already there, so a server listed at
    // the start goes on from its zero, and one not listed gets its series now. Three readings
    // restored in a cycle add 3, not 1.
    if (outcome.restored > 0)
        m_restored.Add(With(m_table, "server", outcome.restoredOn.toStdString().c_str()))
            .Increment(outcome.restored);
}

/*
 * Links a logger to the operator's alert command. Polls, ended cycles and a one-second check for
 * silence each feed the alert rules, and whatever events these return go to Raise, which takes a
 * fresh snapshot, writes its facts into environment variables and queues one run of the command.
 */
#include "AlertNotifier.h"

#include <cstdlib>

AlertNotifier::AlertNotifier(const Logger& logger, const LoggerOptions& options, EventLines& out,
                             QObject* parent)
    : QObject(parent)
    , m_logger(logger)
    , m_format(options.format)
    , m_rules(options.alertBand)
    , m_command(options.alertCommand, out)
{
    connect(&logger, &Logger::Polled, this, &AlertNotifier::Polled);
    // Only Restored carries a count, the readings stored again in this cycle; other events pass
    // none.
    connect(&logger, &Logger::CycleEnded, this, [this](const CycleOutcome& outcome) {
        for (const AlertEvent event : m_rules.CycleEnded(outcome))
            Raise(event, event == AlertEvent::Restored ? std::optional(outcome.restored) : std::nullopt);
    });
    m_quietCheck.setInterval(1000);
    connect(&m_quietCheck, &QTimer::timeout, this, &AlertNotifier::CheckQuiet);
    m_quietCheck.start();
}

void AlertNotifier::Polled(bool good)
{
    if (!good)
        return;
    // Stamped before the temperature is looked at, so a good reply ends the silence even when the
    // snapshot has no value to judge.
    m_lastGood = std::chrono::steady_clock::now();
    const LoggerSnapshot snapshot = m_logger.Snapshot();
    if (!snapshot.celsius)
        return;
    for (const AlertEvent event : m_rules.GoodReading(*snapshot.celsius, snapshot.th, snapshot.tl))
        Raise(event);
}

void AlertNotifier::CheckQuiet()
{
    // m_lastGood starts at construction, so a thermometer that never answers is also reported,
    // within about a second of the limit.
    if (const auto event = m_rules.Quiet(std::chrono::steady_clock::now() - m_lastGood))
        Raise(*event);
}

QString AlertNotifier::Text(std::optional<double> celsius) const
{
    // An unknown threshold gives an empty string, so its variable is still set.
    return celsius ? FloatToStr(*celsius, m_format) : QString();
}

void AlertNotifier::Raise(AlertEvent event, std::optional<int> count)
{
    const LoggerSnapshot snapshot = m_logger.Snapshot();
    // Starts from the logger's own environment, so the command keeps settings such as PATH beside
    // the facts.
    QProcessEnvironment facts = QProcessEnvironment::systemEnvironment();
    facts.insert(QStringLiteral("VORLANE_EVENT"), AlertEventName(event));
    facts.insert(QStringLiteral("VORLANE_TEMPERATURE"), snapshot.text);
    facts.insert(QStringLiteral("VORLANE_TH"), Text(snapshot.th));
    facts.insert(QStringLiteral("VORLANE_TL"), Text(snapshot.tl));
    facts.insert(QStringLiteral("VORLANE_TABLE"), snapshot.table);
    facts.insert(QStringLiteral("VORLANE_SERVER"), snapshot.server);
    facts.insert(QStringLiteral("VORLANE_PORT"), snapshot.port);
    facts.insert(QStringLiteral("VORLANE_WAITING"), QString::number(snapshot.waiting));
    facts.insert(QStringLiteral("VORLANE_MEMORY_ONLY"), QString::number(snapshot.memoryOnly));
    facts.insert(QStringLiteral("VORLANE_JOURNAL_FAILURE"), snapshot.journalFailure);
    if (count)
        facts.insert(QStringLiteral("VORLANE_COUNT"), QString::number(*count));
    facts.insert(QStringLiteral("VORLANE_TIME"), IsoTimeWithOffset(QDateTime::currentDateTime()));
    m_command.Run(AlertEventName(event), facts);
}

#pragma once

#include "AlertCommand.h"
#include "AlertRules.h"
#include "Logger.h"
#include "RegionalText.h"
#include "WallClock.h"

#include <QObject>
#include <QTimer>

#include <chrono>

// Turns what the logger reports into alert events and hands each, with the
// facts at that moment, to the operator's command.
class AlertNotifier : public QObject {
    Q_OBJECT

public:
    // Runs options.alertCommand, with alert bands of options.alertBand.
    AlertNotifier(const Logger& logger, const LoggerOptions& options, EventLines& out,
                  QObject* parent = nullptr);

private:
    void Polled(bool good);
    void CheckQuiet();
    // count: how many readings the event is about, where it is about some.
    void Raise(AlertEvent event, std::optional<int> count = std::nullopt);
    [[nodiscard]] QString Text(std::optional<double> celsius) const;

    const Logger& m_logger;
    FormatSettings m_format;
    AlertRules m_rules;
    AlertCommand m_command;
    QTimer m_quietCheck;
    std::chrono::steady_clock::time_point m_lastGood = std::chrono::steady_clock::now();
};

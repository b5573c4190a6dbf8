#pragma once

#include "EventLines.h"
#include "Logger.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

// Tells systemd how the logger is (sd_notify): ready once the port has been
// tried, a status line kept current, stopping on request, and the watchdog's
// ping while the logger's loop goes on. Without NOTIFY_SOCKET every call is
// a no-op.
class SystemdNotifier : public QObject {
    Q_OBJECT

public:
    // The status line changes with every poll; systemd hears of it at most
    // this often, and always of the latest.
    static constexpr std::chrono::seconds kStatusEvery{2};

    SystemdNotifier(const Logger& logger, EventLines& out, QObject* parent = nullptr);

    void Ready();
    void Stopping();

private:
    void UpdateStatus();
    void SendStatus();
    void Ping();

    const Logger& m_logger;
    EventLines& m_out;
    QTimer m_watchdog;
    QTimer m_statusPause;
    QString m_status;
};

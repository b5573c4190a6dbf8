#pragma once

#include "EventLines.h"
#include "Logger.h"

#include <QObject>
#include <QString>
#include <QTimer>

// Tells systemd how the logger is (sd_notify): ready once the port has been
// tried, a status line kept current, stopping on request, and the watchdog's
// ping while the logger's loop goes on. Without NOTIFY_SOCKET every call is
// a no-op.
class SystemdNotifier : public QObject {
    Q_OBJECT

public:
    SystemdNotifier(const Logger& logger, EventLines& out, QObject* parent = nullptr);

    void Ready();
    void Stopping();

private:
    void UpdateStatus();
    void Ping();

    const Logger& m_logger;
    EventLines& m_out;
    QTimer m_watchdog;
    QString m_status;
};

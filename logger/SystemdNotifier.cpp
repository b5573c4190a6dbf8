#include "SystemdNotifier.h"

#include <QLibrary>

#include <systemd/sd-daemon.h>

#include <chrono>
#include <cstdint>

namespace {

const QString kStuck = QStringLiteral("stuck");

// libsystemd, with the compression and crypto libraries it pulls in, costs
// a megabyte of memory once mapped, and a logger outside systemd has no use
// for it: it is opened only when systemd is listening.
struct Libsystemd {
    decltype(&sd_notify) notify = nullptr;
    decltype(&sd_watchdog_enabled) watchdogEnabled = nullptr;
    QString error;

    // Loaded on the first call. Without NOTIFY_SOCKET, or when it cannot
    // be loaded, its functions stay null.
    static Libsystemd& Get()
    {
        static Libsystemd library;
        return library;
    }

private:
    Libsystemd()
    {
        if (!qEnvironmentVariableIsSet("NOTIFY_SOCKET"))
            return;
        // Never unloaded: the process ends first.
        QLibrary library(QStringLiteral("systemd"), 0);
        notify = reinterpret_cast<decltype(notify)>(library.resolve("sd_notify"));
        watchdogEnabled = reinterpret_cast<decltype(watchdogEnabled)>(library.resolve("sd_watchdog_enabled"));
        if (notify == nullptr || watchdogEnabled == nullptr) {
            error = library.errorString();
            notify = nullptr;
            watchdogEnabled = nullptr;
        }
    }
};

void Notify(const QString& state)
{
    if (const auto notify = Libsystemd::Get().notify)
        notify(0, state.toUtf8().constData());
}

} // namespace

SystemdNotifier::SystemdNotifier(const Logger& logger, EventLines& out, QObject* parent)
    : QObject(parent)
    , m_logger(logger)
    , m_out(out)
{
    const Libsystemd& systemd = Libsystemd::Get();
    // Nobody to tell outside systemd: no status line made every poll.
    if (systemd.notify != nullptr) {
        connect(&logger, &Logger::Changed, this, &SystemdNotifier::UpdateStatus);
        m_statusPause.setSingleShot(true);
        m_statusPause.setInterval(kStatusEvery);
        connect(&m_statusPause, &QTimer::timeout, this, &SystemdNotifier::SendStatus);
    }
    if (!systemd.error.isEmpty())
        m_out.Print(QStringLiteral("systemd is listening, but its library cannot be loaded: ") +
                    systemd.error);
    std::uint64_t timeout = 0;
    if (systemd.watchdogEnabled != nullptr && systemd.watchdogEnabled(0, &timeout) > 0 && timeout > 0) {
        // Twice per time-out, as systemd advises: one late ping is no kill.
        m_watchdog.setTimerType(Qt::PreciseTimer);
        m_watchdog.setInterval(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(timeout / 2)));
        connect(&m_watchdog, &QTimer::timeout, this, &SystemdNotifier::Ping);
        m_watchdog.start();
    }
}

void SystemdNotifier::Ready()
{
    if (Libsystemd::Get().notify == nullptr)
        return;
    m_status = StatusLine(m_logger.Snapshot());
    Notify(QStringLiteral("READY=1\nSTATUS=") + m_status);
    m_statusPause.start();
}

void SystemdNotifier::Stopping()
{
    m_watchdog.stop();
    m_statusPause.stop();
    Notify(QStringLiteral("STOPPING=1\nSTATUS=Stopping"));
}

void SystemdNotifier::UpdateStatus()
{
    // Sent when the pause ends otherwise.
    if (!m_statusPause.isActive())
        SendStatus();
}

void SystemdNotifier::SendStatus()
{
    const QString status = StatusLine(m_logger.Snapshot());
    if (status == m_status)
        return;
    m_status = status;
    Notify(QStringLiteral("STATUS=") + status);
    m_statusPause.start();
}

void SystemdNotifier::Ping()
{
    if (!m_logger.Progressing()) {
        // No ping: systemd ends the logger and starts it again.
        m_out.Repeating(kStuck, QStringLiteral("The logger's loop or its server calls are stuck; "
                                               "the watchdog is no longer told all is well"));
        return;
    }
    m_out.Ended(kStuck, QStringLiteral("The logger's loop goes on again"));
    Notify(QStringLiteral("WATCHDOG=1"));
}

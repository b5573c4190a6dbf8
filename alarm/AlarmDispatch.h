#pragma once

#include "AlarmBook.h"
#include "AlarmTexts.h"
#include "Courier.h"
#include "SmtpMail.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// Who is told of alarms, and how: each way optional, all at once.
struct AlarmWays {
    std::optional<SmtpServer> smtp;
    QString mailFrom = {};
    QStringList mailTo = {};
    QStringList escalateMailTo = {};
    QString webhook = {};
    QString escalateWebhook = {};

    [[nodiscard]] bool Any() const { return !mailTo.isEmpty() || !webhook.isEmpty(); }
};

// Tells people of each notice by every way set up for its lists, mail and
// webhook each on a courier of its own; a failed attempt is tried again
// after a growing wait while the alarm still wants telling. Every attempt
// is handed to attempted, delivered or not.
class AlarmDispatch : public QObject {
    Q_OBJECT

public:
    static constexpr int kAttempts = 5;
    static constexpr std::chrono::seconds kFirstRetry{10};
    static constexpr std::chrono::seconds kAttemptLimit{30};

    using Attempted = std::function<void(const AlarmNotice& notice, const QString& way, const QString& to,
                                         const QString& failure)>;
    // stillWanted says whether a notice is still worth another attempt.
    using StillWanted = std::function<bool(const AlarmNotice& notice)>;

    AlarmDispatch(AlarmWays ways, AlarmPlace place, Attempted attempted, StillWanted stillWanted,
                  QObject* parent = nullptr);
    ~AlarmDispatch() override;
    Q_DISABLE_COPY_MOVE(AlarmDispatch)

    void Notify(const AlarmNotice& notice);
    // Deliveries waiting or under way.
    [[nodiscard]] std::size_t Pending() const { return m_mail.Pending() + m_webhook.Pending(); }

private:
    struct Target {
        QString way; // "mail", "webhook"
        QString to;  // the addresses, or the URL
        // As the log and the table say it: a webhook's path and query may
        // hold its secret, and are left out.
        QString shown;
    };
    void Attempt(const AlarmNotice& notice, const Target& target, int attempt);
    [[nodiscard]] Courier::Job JobFor(const AlarmNotice& notice, const Target& target) const;

    AlarmWays m_ways;
    AlarmPlace m_place;
    Attempted m_attempted;
    StillWanted m_stillWanted;
    // Declared last: they stop, and their threads end, before the rest goes.
    Courier m_mail{this};
    Courier m_webhook{this};
};

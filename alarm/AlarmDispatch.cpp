/*
 * Turns a notice into one target per list and way, hands each to its way's courier, and passes
 * every answer to m_attempted. A failure starts a timer on this object's thread that leads back
 * into Attempt, until delivery, the last attempt or m_stillWanted saying no. Each target is
 * retried on its own, so a failing webhook does not resend a mail that went out.
 */
#include "AlarmDispatch.h"

#include "Webhook.h"

#include <QTimer>
#include <QUrl>

AlarmDispatch::AlarmDispatch(AlarmWays ways, AlarmPlace place, Attempted attempted, StillWanted stillWanted,
                             QObject* parent)
    : QObject(parent)
    , m_ways(std::move(ways))
    , m_place(std::move(place))
    , m_attempted(std::move(attempted))
    , m_stillWanted(std::move(stillWanted))
{
}

AlarmDispatch::~AlarmDispatch() = default;

void AlarmDispatch::Notify(const AlarmNotice& notice)
{
    std::vector<Target> targets;
    // One mail goes to the whole list; JobFor splits the joined string at the same ", ".
    const auto mailTo = [&](const QStringList& to) {
        if (m_ways.smtp && !to.isEmpty())
            targets.push_back(
                {QStringLiteral("mail"), to.join(QStringLiteral(", ")), to.join(QStringLiteral(", "))});
    };
    const auto webhook = [&](const QString& url) {
        if (url.isEmpty())
            return;
        const QUrl parsed(url);
        const QString origin =
            parsed.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
        targets.push_back(
            {QStringLiteral("webhook"), url,
             parsed.path().size() > 1 || parsed.hasQuery() ? origin + QStringLiteral("/…") : origin});
    };
    if (notice.first) {
        mailTo(m_ways.mailTo);
        webhook(m_ways.webhook);
    }
    if (notice.escalation) {
        mailTo(m_ways.escalateMailTo);
        webhook(m_ways.escalateWebhook);
    }
    for (const Target& target : targets)
        Attempt(notice, target, 1);
}

// Jobs run on a courier's thread, so the texts are built here and captured by value along with the
// server; smtp is set whenever a mail target exists.
Courier::Job AlarmDispatch::JobFor(const AlarmNotice& notice, const Target& target) const
{
    if (target.way == u"mail") {
        const Mail mail{m_ways.mailFrom, target.to.split(QStringLiteral(", ")), AlarmTitle(notice, m_place),
                        AlarmText(notice, m_place)};
        return [server = *m_ways.smtp, mail](const std::atomic<bool>& stop) {
            return SendMail(server, mail, kAttemptLimit, &stop).value_or(QString());
        };
    }
    // A receiver's certificate is checked against the system's CAs.
    return [url = target.to, json = AlarmJson(notice, m_place)](const std::atomic<bool>& stop) {
        return PostJson(url, json, QString(), kAttemptLimit, &stop).value_or(QString());
    };
}

void AlarmDispatch::Attempt(const AlarmNotice& notice, const Target& target, int attempt)
{
    Courier& courier = target.way == u"mail" ? m_mail : m_webhook;
    courier.Send(JobFor(notice, target), [this, notice, target, attempt](const QString& failure) {
        m_attempted(notice, target.way, target.shown,
                    failure.isEmpty() || attempt == 1
                        ? failure
                        : QStringLiteral("attempt %1: %2").arg(attempt).arg(failure));
        if (failure.isEmpty() || attempt >= kAttempts || !m_stillWanted(notice))
            return;
        // The wait doubles: 10, 20, 40 and 80 s after attempts 1 to 4. Pending does not count a
        // target during its wait.
        const auto wait = kFirstRetry * (1 << (attempt - 1));
        QTimer::singleShot(wait, this, [this, notice, target, attempt] {
            // Asked again because the answer may have changed during the wait.
            if (m_stillWanted(notice))
                Attempt(notice, target, attempt + 1);
        });
    });
}

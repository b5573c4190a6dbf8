#include "ReportMaker.h"

#include <QDate>
#include <QProcess>

#include <csignal>
#include <utility>

ReportMaker::ReportMaker(QString program, QStringList connection, QByteArray zone, std::chrono::seconds limit)
    : m_program(std::move(program))
    , m_connection(std::move(connection))
    , m_zone(std::move(zone))
    , m_limit(limit)
{
}

std::variant<QByteArray, ReportMaker::Refused> ReportMaker::Make(const QString& table,
                                                                 const std::optional<QDate>& from,
                                                                 const std::optional<QDate>& to) const
{
    // One at a time: a second request is told to come back, not queued
    // behind the first on an HTTP thread.
    const std::unique_lock<std::mutex> making(m_making, std::try_to_lock);
    if (!making.owns_lock())
        return Refused{503, QStringLiteral("another report is being made; try again in a few seconds"), true};
    QStringList arguments{QStringLiteral("--report"), QStringLiteral("--pdf"), QStringLiteral("-"),
                          QStringLiteral("--table"), table};
    arguments += m_connection;
    if (!m_zone.isEmpty())
        arguments << QStringLiteral("--time-zone") << QString::fromUtf8(m_zone);
    for (const auto& [option, day] : {std::pair{"--from", &from}, std::pair{"--to", &to}}) {
        if (*day)
            arguments << QString::fromLatin1(option) << (*day)->toString(Qt::ISODate);
    }
    QProcess history;
    // The server blocks its stop signals for its own threads; the report
    // stops as any program does.
    history.setChildProcessModifier([] {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
    });
    history.start(m_program, arguments);
    if (!history.waitForStarted())
        return Refused{503, QStringLiteral("reports are made by %1, which did not start: %2")
                                .arg(m_program, history.errorString())};
    const bool finished =
        history.waitForFinished(static_cast<int>(std::chrono::milliseconds(m_limit).count()));
    const QByteArray pdf = history.readAllStandardOutput();
    if (!finished) {
        history.kill();
        history.waitForFinished();
        return Refused{
            503, QStringLiteral("the report took longer than %1 s and was given up").arg(m_limit.count())};
    }
    if (history.exitStatus() != QProcess::NormalExit || history.exitCode() != 0 || pdf.size() > kMostBytes ||
        !pdf.startsWith("%PDF-")) {
        QString said = QString::fromUtf8(history.readAllStandardError()).trimmed().section(u'\n', -1);
        said.remove(QStringLiteral("vorlane-history: "));
        return Refused{503, said.isEmpty() ? QStringLiteral("the report could not be made") : said};
    }
    return pdf;
}

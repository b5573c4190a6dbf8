#include "ReportCommand.h"

#include "ReportPdf.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <future>
#include <memory>

namespace {

// The report's file, or standard output. A file is written whole or not
// at all: a reader never finds half a report under its name.
class ReportOutput {
public:
    explicit ReportOutput(const QString& path)
    {
        if (path == QStringLiteral("-")) {
            m_stdout = std::make_unique<QFile>();
            m_opened = m_stdout->open(stdout, QIODevice::WriteOnly);
        } else {
            m_file = std::make_unique<QSaveFile>(path);
            m_opened = m_file->open(QIODevice::WriteOnly);
        }
    }
    [[nodiscard]] bool Opened() const { return m_opened; }
    [[nodiscard]] bool Write(const QByteArray& pdf)
    {
        QIODevice& device = m_file ? static_cast<QIODevice&>(*m_file) : *m_stdout;
        return device.write(pdf) == pdf.size() && (m_file ? m_file->commit() : m_stdout->flush());
    }
    [[nodiscard]] QString Error() const { return m_file ? m_file->errorString() : m_stdout->errorString(); }

private:
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QFile> m_stdout;
    bool m_opened = false;
};

// "2026-12-29", or "2026-12-01_2026-12-31" for a period of days.
QString DaysText(const QDate& first, const QDate& last)
{
    return first == last ? first.toString(Qt::ISODate)
                         : first.toString(Qt::ISODate) + u'_' + last.toString(Qt::ISODate);
}

// The same of a report: the record's first and last readings stand in for
// a day left open.
QString DaysName(const ReportJob& report, const ReportFigures& figures)
{
    const auto day = [&](const std::optional<QDate>& named, std::int64_t instant) {
        return named.value_or(QDateTime::fromSecsSinceEpoch(instant, report.job.clock.Zone()).date());
    };
    return DaysText(day(report.days.first, figures.from), day(report.days.second, figures.to));
}

// Where the PDF goes: the file named, or DIR/TABLE/DAYS.pdf, its folder
// made where missing.
QString OutputPath(const ReportJob& report, const QString& days)
{
    if (report.folder.isEmpty())
        return report.pdf;
    const QString folder = QDir(report.folder).filePath(report.job.params.table);
    QDir().mkpath(folder);
    return QDir(folder).filePath(days + QStringLiteral(".pdf"));
}

std::optional<QString> MailReport(const ReportJob& report, const QByteArray& pdf, const QString& days)
{
    const QString subject =
        QStringLiteral("Relevé des températures %1 : %2").arg(report.job.params.table, days);
    const Mail mail{
        report.mail.from,
        report.mail.to,
        subject,
        QStringLiteral("Le relevé des températures de %1 pour %2, à vérifier et signer, est joint.\n")
            .arg(report.job.params.table, days),
        {{days + QStringLiteral(".pdf"), QByteArrayLiteral("application/pdf"), pdf}}};
    return SendMail(report.mail.server, mail);
}

ReportInput InputOf(const ReportJob& report, const History& history, const ReportFigures& figures,
                    std::int64_t now)
{
    const ConnectionParams& params = report.job.params;
    const ReportSource source{
        params.table,
        history.reachedHost.isEmpty() ? params.host.value_or(QStringLiteral("localhost"))
                                      : history.reachedHost,
        history.reachedDatabase.isEmpty() ? params.database.value_or(QString()) : history.reachedDatabase,
        QString::fromUtf8(report.job.clock.Zone().id()),
        now,
        QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                    QCoreApplication::applicationVersion()),
        history.name};
    return {source, figures, Between(history.samples, figures.from, figures.to), history.thresholds,
            report.settings};
}

} // namespace

int WriteReport(ReportJob& report, const std::function<void()>& whileFetching)
{
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const Period& period = report.job.period;
    // Opened before the server is asked: a folder that cannot take the file
    // is said at once. Named by the days asked, or after the fetch.
    std::optional<ReportOutput> output;
    QString path;
    const auto open = [&](const QString& days) {
        path = OutputPath(report, days);
        output.emplace(path);
        return output->Opened() ? 0
                                : Said(QStringLiteral("cannot write %1: %2").arg(path, output->Error()), 1);
    };
    const bool named = report.days.first && report.days.second;
    if (named && open(DaysText(*report.days.first, *report.days.second)) != 0)
        return 1;
    // The fonts are found while the server answers: for a year's report,
    // each takes about as long as the other.
    auto fetching = std::async(std::launch::async, [&report] { return Fetch(report.job); });
    whileFetching();
    const std::optional<History> history = fetching.get();
    if (!history)
        return 1;
    const std::int64_t from =
        period.from.value_or(history->samples.empty() ? now : history->samples.front().t);
    const ReportFigures figures = FigureReport(*history, from, period.to.value_or(now), now, report.pace);
    const QString days = DaysName(report, figures);
    if (!named && open(days) != 0)
        return 1;
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    if (!WriteReportPdf(InputOf(report, *history, figures, now), pdf) || !output->Write(pdf.data()))
        return Said(QStringLiteral("cannot write %1: %2").arg(path, output->Error()), 1);
    if (report.mail.to.isEmpty())
        return 0;
    if (const auto failure = MailReport(report, pdf.data(), days))
        return Said(QStringLiteral("the report is in %1, but mailing it failed: %2").arg(path, *failure), 1);
    return 0;
}

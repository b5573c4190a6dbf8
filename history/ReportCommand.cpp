#include "ReportCommand.h"

#include "ErrorText.h"
#include "ReportPdf.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>

#include <cstdio>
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
    [[nodiscard]] QIODevice& Device() { return m_file ? static_cast<QIODevice&>(*m_file) : *m_stdout; }
    [[nodiscard]] bool Finish() { return m_file ? m_file->commit() : m_stdout->flush(); }
    [[nodiscard]] QString Error() const { return m_file ? m_file->errorString() : m_stdout->errorString(); }

private:
    std::unique_ptr<QSaveFile> m_file;
    std::unique_ptr<QFile> m_stdout;
    bool m_opened = false;
};

} // namespace

int WriteReport(ReportJob& report)
{
    // Opened before the server is asked: a folder that cannot take the file
    // is said at once.
    ReportOutput output(report.pdf);
    const auto cannotWrite = [&] {
        return Said(QStringLiteral("cannot write %1: %2").arg(report.pdf, output.Error()), 1);
    };
    if (!output.Opened())
        return cannotWrite();
    const std::optional<History> history = Fetch(report.job);
    if (!history)
        return 1;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const Period& period = report.job.period;
    const std::int64_t from =
        period.from.value_or(history->samples.empty() ? now : history->samples.front().t);
    const ReportFigures figures = FigureReport(*history, from, period.to.value_or(now), now, report.pace);
    const ConnectionParams& params = report.job.params;
    const ReportSource source{
        params.table,
        history->reachedHost.isEmpty() ? params.host.value_or(QStringLiteral("localhost"))
                                       : history->reachedHost,
        history->reachedDatabase.isEmpty() ? params.database.value_or(QString()) : history->reachedDatabase,
        QString::fromUtf8(report.job.clock.Zone().id()),
        now,
        QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                    QCoreApplication::applicationVersion())};
    const ReportInput input{source, figures, Between(history->samples, figures.from, figures.to),
                            history->thresholds, report.settings};
    if (!WriteReportPdf(input, output.Device()) || !output.Finish())
        return cannotWrite();
    return 0;
}

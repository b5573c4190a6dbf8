/*
 * Turns a table name and two optional days into arguments for the history program, runs it, and
 * hands back its output only if that passes for a PDF. The mutex is held for the whole run, so a
 * second caller is refused at once; every refusal is a 503 with its reason.
 */
#include "ReportMaker.h"

#include <QDate>

ReportMaker::ReportMaker(const HistoryRunner& history, std::chrono::seconds limit)
    : m_history(history)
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
    // A day left out adds no option, so that end of the period is left to the program.
    for (const auto& [option, day] : {std::pair{"--from", &from}, std::pair{"--to", &to}}) {
        if (*day)
            arguments << QString::fromLatin1(option) << (*day)->toString(Qt::ISODate);
    }
    auto ran = m_history.Run(arguments, m_limit);
    if (const auto* why = std::get_if<QString>(&ran))
        return Refused{503, QStringLiteral("the report: %1").arg(*why)};
    const auto& [code, pdf, said] = std::get<HistoryRunner::Ran>(ran);
    // Exit code 0 is not enough: the output must also fit kMostBytes and open with the PDF
    // signature.
    if (code != 0 || pdf.size() > kMostBytes || !pdf.startsWith("%PDF-"))
        return Refused{503, said.isEmpty() ? QStringLiteral("the report could not be made") : said};
    return pdf;
}

// The window's comparison: the period before the one shown, as a grey
// dashed line over it, with its own figures in the summary.
#include "HistoryWindow.h"

#include "HistoryTexts.h"
#include "PreviousPeriod.h"
#include "ui_HistoryWindow.h"

#include <QCategoryAxis>
#include <QChart>
#include <QLineSeries>
#include <QValueAxis>

#include <algorithm>

bool HistoryWindow::StartPrevious()
{
    if (!m_comparedSpan)
        return false;
    const PreviousPeriod previous(m_comparedSpan->first, m_comparedSpan->second, m_clock);
    Period asked;
    asked.from = previous.From();
    asked.to = previous.To();
    asked.withThresholds = false;
    if (!m_loader.Start(m_shownFrom, asked, TimeZoneId()))
        return false;
    m_fetchingPrevious = true;
    SetBusy(true);
    return true;
}

void HistoryWindow::ShowPrevious(const History& previous)
{
    if (!m_comparedSpan)
        return;
    PreviousPeriod moved(m_comparedSpan->first, m_comparedSpan->second, m_clock);
    m_previousMoved.clear();
    m_previousMoved.reserve(previous.samples.size());
    for (const Sample& sample : previous.samples)
        m_previousMoved.push_back({moved.Onto(sample.t), sample.celsius});
    m_previousFigures = Summarise(previous);
    // Its extremes stay inside the chart too.
    if (m_previousFigures->lowest && m_previousFigures->highest) {
        const auto [low, high] = m_shownSpan.value_or(
            std::pair{m_previousFigures->lowest->celsius, m_previousFigures->highest->celsius});
        FitTemperatureAxis(std::min(low, m_previousFigures->lowest->celsius),
                           std::max(high, m_previousFigures->highest->celsius));
    }
    ShowSummary();
    Redraw();
}

void HistoryWindow::RedrawPrevious(std::int64_t from, std::int64_t to, int columns)
{
    if (m_previousLine == nullptr) {
        m_previousLine = new QLineSeries;
        m_previousLine->setName(QStringLiteral("Période précédente"));
        QPen pen{QColor(QStringLiteral("#6f7a8c"))};
        pen.setStyle(Qt::DashLine);
        m_previousLine->setPen(pen);
        m_chart->addSeries(m_previousLine); // the chart owns it
        m_previousLine->attachAxis(m_axisX);
        m_previousLine->attachAxis(m_axisY);
    }
    QList<QPointF> points;
    for (const Sample& sample : Decimate(m_previousMoved, from, to, columns))
        points.append(QPointF(static_cast<qreal>(sample.t), sample.celsius));
    m_previousLine->replace(points);
}

QString HistoryWindow::PreviousFiguresText() const
{
    const Summary& figures = *m_previousFigures;
    if (!figures.lowest || !figures.highest)
        return QStringLiteral("Période précédente : aucun relevé");
    return QStringLiteral("Période précédente : minimum %1, maximum %2, moyenne %3")
        .arg(Celsius(figures.lowest->celsius), Celsius(figures.highest->celsius), Celsius(figures.mean));
}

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

namespace {

// As many as the period shown has at most.
constexpr std::size_t kMostPreviousLines = 500;

// The outages found among the readings, where the same readings lie once
// moved: from the moved reading before each, to the moved one after.
std::vector<Outage> MovedOutages(std::span<const Sample> samples, std::span<const Outage> outages,
                                 std::span<const Sample> moved)
{
    std::vector<Outage> shifted;
    std::size_t i = 1;
    for (const Outage& outage : outages) {
        while (i < samples.size() && samples[i - 1].t != outage.start)
            ++i;
        if (i >= samples.size())
            break;
        shifted.push_back({moved[i - 1].t, moved[i].t - moved[i - 1].t});
        ++i;
    }
    return shifted;
}

} // namespace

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
    // Broken where its own outages are, as the period shown is.
    const std::vector<Outage> outages =
        FindOutages(previous.samples, m_givenPace.value_or(Pace(previous.samples)));
    m_previousSpans = Stretches(m_previousMoved, MovedOutages(previous.samples, outages, m_previousMoved),
                                kMostPreviousLines);
    ReplaceLines(m_previousLines, m_previousSpans.size(), QColor(QStringLiteral("#6f7a8c")), Qt::DashLine,
                 QStringLiteral("Période précédente"));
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

void HistoryWindow::ClearPrevious()
{
    m_previousMoved.clear();
    m_previousFigures.reset();
    m_previousSpans.clear();
    ReplaceLines(m_previousLines, 0, {}, Qt::DashLine, {});
}

void HistoryWindow::RedrawPrevious(std::int64_t from, std::int64_t to, int columns)
{
    const std::span<const Sample> moved(m_previousMoved);
    for (std::size_t i = 0; i < m_previousLines.size(); ++i) {
        const auto [begin, end] = m_previousSpans[i];
        QList<QPointF> points;
        for (const Sample& sample : Decimate(moved.subspan(begin, end - begin), from, to, columns))
            points.append(QPointF(static_cast<qreal>(sample.t), sample.celsius));
        m_previousLines[i]->replace(points);
    }
}

QString HistoryWindow::PreviousFiguresText() const
{
    const Summary& figures = *m_previousFigures;
    if (!figures.lowest || !figures.highest)
        return QStringLiteral("Période précédente : aucun relevé");
    return QStringLiteral("Période précédente : minimum %1, maximum %2, moyenne %3")
        .arg(Celsius(figures.lowest->celsius), Celsius(figures.highest->celsius), Celsius(figures.mean));
}

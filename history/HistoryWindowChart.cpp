// The window's chart: drawn, zoomed, summed up and exported.
#include "HistoryWindow.h"

#include "HistoryTexts.h"
#include "ThermostatTime.h"
#include "TimeTicks.h"
#include "ui_HistoryWindow.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace {

// Beyond this, further outages are drawn joined: a chart of thousands of
// separate lines would be slower than it is useful.
constexpr std::size_t kMostSegments = 500;

} // namespace

void HistoryWindow::SetUpChart()
{
    auto* host = new QVBoxLayout(ui->ChartHost);
    host->setContentsMargins(0, 0, 0, 0);
    host->addWidget(m_view);
    m_view->setChart(m_chart);
    m_view->setRenderHint(QPainter::Antialiasing, false);
    m_view->setRubberBand(QChartView::HorizontalRubberBand);
    m_view->setMinimumSize(480, 300);
    m_view->setAccessibleName(QStringLiteral("Courbe des températures"));
    m_chart->legend()->hide();
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setTitleText(QStringLiteral("Date et heure"));
    m_axisY->setTitleText(QStringLiteral("°C"));
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_chart->setLocalizeNumbers(true);
    const auto now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    m_axisX->setRange(now - 7 * 86400, now);
    m_axisY->setRange(15, 25);
    // Dashed, in colours of their own: TH red, TL teal.
    for (auto [series, colour, name] : {std::tuple{&m_th, "#b42318", "TH"}, {&m_tl, "#0e7490", "TL"}}) {
        *series = new QLineSeries;
        (*series)->setName(QString::fromLatin1(name));
        QPen pen{QColor(QString::fromLatin1(colour))};
        pen.setStyle(Qt::DashLine);
        (*series)->setPen(pen);
        m_chart->addSeries(*series); // the chart owns it
        (*series)->attachAxis(m_axisX);
        (*series)->attachAxis(m_axisY);
    }
    ui->ListOutages->setMinimumWidth(240);
    QFont large = font();
    large.setBold(true);
    large.setPointSizeF(large.pointSizeF() * 1.3);
    ui->LabelName->setFont(large);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    ui->LabelNameTable->setFont(small);
}

void HistoryWindow::Display(const std::shared_ptr<const History>& history)
{
    m_history = history;
    const std::vector<Sample>& samples = history->samples;
    QString status = QStringLiteral("%1 relevés").arg(Count(static_cast<std::int64_t>(samples.size())));
    if (const auto offset = ZoneOffsetUnlikeServers(*history, m_clock))
        status += QStringLiteral(" ; attention : le serveur est à %1, le fuseau %2 à %3")
                      .arg(OffsetText(*history->serverOffset), QString::fromLatin1(TimeZoneId()),
                           OffsetText(*offset));
    ui->LabelStatus->setText(status);
    ui->ButtonCsv->setEnabled(true);
    ui->ButtonPng->setEnabled(true);
    ShowName(history->name);

    // One line per stretch between outages, so an outage is a break.
    m_pace = m_givenPace.value_or(Pace(samples));
    const std::vector<Outage> outages = FindOutages(samples, m_pace);
    ui->ListOutages->clear();
    for (const Outage& outage : outages)
        ui->ListOutages->addItem(QStringLiteral("%1 : %2").arg(Stamp(outage.start), Duration(outage.length)));
    m_segmentSpans = Stretches(samples, outages, kMostSegments);
    ReplaceLines(m_segments, m_segmentSpans.size(), QColor(QStringLiteral("#1f4e9c")), Qt::SolidLine, {});

    ShowSummary();
    const Summary summary = Summarise(*history);
    m_shownSpan.reset();
    if (summary.lowest && summary.highest) {
        // The thresholds over the readings' time stay inside the range.
        double low = summary.lowest->celsius;
        double high = summary.highest->celsius;
        for (const ThresholdStep& step :
             StepsOver(history->thresholds, samples.front().t, samples.back().t)) {
            low = std::min(low, step.tl);
            high = std::max(high, step.th);
        }
        m_shownSpan = {low, high};
        FitTemperatureAxis(low, high);
    }
}

void HistoryWindow::ReplaceLines(std::vector<QLineSeries*>& lines, std::size_t count, const QColor& colour,
                                 Qt::PenStyle style, const QString& name)
{
    for (QLineSeries* line : lines) {
        m_chart->removeSeries(line);
        const std::unique_ptr<QLineSeries> gone(line); // the chart handed it back
    }
    lines.clear();
    for (std::size_t i = 0; i < count; ++i) {
        auto line = std::make_unique<QLineSeries>();
        QPen pen = line->pen();
        pen.setColor(colour);
        pen.setStyle(style);
        line->setPen(pen);
        line->setName(name);
        m_chart->addSeries(line.get());
        line->attachAxis(m_axisX);
        line->attachAxis(m_axisY);
        lines.push_back(line.release()); // the chart owns it
    }
}

void HistoryWindow::FitTemperatureAxis(double low, double high)
{
    // Ticks on whole or half degrees, and no more digits than they need.
    m_axisY->setRange(std::floor(low) - 1, std::ceil(high) + 1);
    m_axisY->applyNiceNumbers();
    const double step = (m_axisY->max() - m_axisY->min()) / std::max(1, m_axisY->tickCount() - 1);
    m_axisY->setLabelFormat(step >= 1 ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));
}

void HistoryWindow::ShowName(const ThermometerName& name)
{
    // The name large, with its place and the table's name in small type;
    // as text, whatever it holds.
    const QString table = m_shownFrom.table;
    ui->LabelName->setText(name.name.isEmpty() ? table : name.name);
    ui->LabelNameTable->setText(name.name.isEmpty()    ? QString()
                                : name.place.isEmpty() ? table
                                                       : QStringLiteral("%1 · %2").arg(name.place, table));
    setWindowTitle(name.name.isEmpty() ? QStringLiteral("Vorlane – Historique des températures")
                                       : QStringLiteral("%1 – Historique des températures").arg(name.name));
}

void HistoryWindow::ShowWholeRange()
{
    const std::vector<Sample>& samples = m_history->samples;
    m_zoomedFrom.clear();
    ui->ButtonZoomBack->setEnabled(false);
    m_settingRange = true;
    if (!samples.empty())
        m_axisX->setRange(static_cast<double>(samples.front().t),
                          static_cast<double>(std::max(samples.back().t, samples.front().t + 60)));
    m_settingRange = false;
    m_range = {m_axisX->min(), m_axisX->max()};
    SetTicks();
}

void HistoryWindow::SetTicks()
{
    // About one label per 85 pixels; before the chart is laid out, seven.
    const double width = m_chart->plotArea().width();
    int room = width > 170 ? static_cast<int>(width / 85) : 7;
    const auto from = std::llround(m_axisX->min());
    const auto to = std::llround(m_axisX->max());
    // The chart reports its plot area often; only a change of room, range or
    // zone changes the ticks.
    TicksFor wanted{room, from, to, TimeZoneId()};
    if (wanted == m_ticksFor)
        return;
    m_ticksFor = std::move(wanted);
    // Fewer ticks until the widest label fits its share of the axis: a
    // date with its time is too wide for the time's room, and the chart
    // would cut it to "2026-12-…".
    const QFontMetrics metrics(m_axisX->labelsFont());
    std::vector<std::pair<QString, std::int64_t>> labels =
        TimeTickLabels(from, to, room, m_clock, Regional());
    const auto widest = [&metrics](const auto& all) {
        int most = 0;
        for (const auto& [label, t] : all)
            most = std::max(most, metrics.horizontalAdvance(label));
        return most;
    };
    while (width > 170 && room > 2 && labels.size() > 1 &&
           widest(labels) + metrics.averageCharWidth() * 2 > width / static_cast<double>(labels.size()))
        labels = TimeTickLabels(from, to, --room, m_clock, Regional());
    for (const QString& label : m_axisX->categoriesLabels())
        m_axisX->remove(label);
    m_axisX->setStartValue(m_axisX->min());
    for (auto [label, t] : labels) {
        // Each label names its category: the same time on another day gets
        // an invisible mark of its own.
        while (m_axisX->categoriesLabels().contains(label))
            label += QChar(0x200B);
        m_axisX->append(label, static_cast<double>(t));
    }
}

void HistoryWindow::ShowSummary()
{
    const Summary summary = Summarise(*m_history);
    QStringList parts;
    if (summary.lowest && summary.highest) {
        parts << QStringLiteral("Minimum : %1 le %2")
                     .arg(Celsius(summary.lowest->celsius), Stamp(summary.lowest->t))
              << QStringLiteral("Maximum : %1 le %2")
                     .arg(Celsius(summary.highest->celsius), Stamp(summary.highest->t))
              << QStringLiteral("Moyenne : %1").arg(Celsius(summary.mean));
    }
    parts << QStringLiteral("Relevés : %1").arg(Count(static_cast<std::int64_t>(summary.count)))
          << QStringLiteral("Lignes illisibles : %1").arg(Count(summary.unreadable))
          << QStringLiteral("Rythme : %1 (%2)")
                 .arg(PaceText(m_pace),
                      m_givenPace ? QStringLiteral("--interval") : QStringLiteral("médiane des relevés"));
    // The time at or past the thresholds in force, each reading counting
    // to the next, at most one pace.
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    if (const auto inForce = InForceAt(m_history->thresholds, now)) {
        const ThresholdTime past = TimePast(m_history->samples, m_history->thresholds, m_pace, now);
        parts << QStringLiteral("TH %1 · TL %2").arg(Celsius(inForce->th), Celsius(inForce->tl))
              << QStringLiteral("Au niveau de TH ou au-dessus : %1").arg(Duration(past.aboveTh))
              << QStringLiteral("Au niveau de TL ou au-dessous : %1").arg(Duration(past.belowTl));
    }
    if (m_previousFigures)
        parts << PreviousFiguresText();
    // The line wraps between its parts, never inside one ("Rythme : 5 min").
    for (QString& part : parts)
        part.replace(u' ', QChar::Nbsp);
    ui->LabelSummary->setText(parts.join(QStringLiteral("    ")));
}

QString HistoryWindow::Celsius(double value) const
{
    return FloatToStrFixed1(value, Regional()) + QStringLiteral(" °C");
}

void HistoryWindow::Redraw()
{
    if (!m_history)
        return;
    const std::int64_t from = std::llround(m_axisX->min());
    const std::int64_t to = std::llround(m_axisX->max());
    const int columns = std::max(1, static_cast<int>(m_chart->plotArea().width()));
    const std::span<const Sample> samples(m_history->samples);
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const auto [begin, end] = m_segmentSpans[i];
        const std::vector<Sample> kept = Decimate(samples.subspan(begin, end - begin), from, to, columns);
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(kept.size()));
        for (const Sample& sample : kept)
            points.append(QPointF(static_cast<qreal>(sample.t), sample.celsius));
        m_segments[i]->replace(points);
    }
    // Each step held until the next, or the view's end.
    const std::vector<ThresholdStep> steps = StepsOver(m_history->thresholds, from, to);
    for (auto [series, field] : {std::pair{m_th, &ThresholdStep::th}, {m_tl, &ThresholdStep::tl}}) {
        QList<QPointF> points;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const std::int64_t until = i + 1 < steps.size() ? steps[i + 1].t : to;
            points << QPointF(static_cast<qreal>(steps[i].t), steps[i].*field)
                   << QPointF(static_cast<qreal>(until), steps[i].*field);
        }
        series->replace(points);
    }
    RedrawPrevious(from, to, columns);
}

void HistoryWindow::RangeChanged()
{
    if (m_settingRange)
        return;
    // A zoom by the operator: remember where from, and draw the new range
    // from the full readings, not from what was drawn.
    m_zoomedFrom.push_back(m_range);
    m_range = {m_axisX->min(), m_axisX->max()};
    ui->ButtonZoomBack->setEnabled(true);
    SetTicks();
    Redraw();
}

void HistoryWindow::ZoomBack()
{
    if (m_zoomedFrom.empty())
        return;
    m_range = m_zoomedFrom.back();
    m_zoomedFrom.pop_back();
    m_settingRange = true;
    m_axisX->setRange(m_range.first, m_range.second);
    m_settingRange = false;
    ui->ButtonZoomBack->setEnabled(!m_zoomedFrom.empty());
    SetTicks();
    Redraw();
}

void HistoryWindow::ExportCsv()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Exporter CSV"), QStringLiteral("temperatures.csv"),
                                     QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty() || !m_history)
        return;
    std::FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    bool written = out != nullptr && WriteCsv(m_history->samples, m_clock, out);
    if (out != nullptr)
        written &= std::fclose(out) == 0;
    ui->LabelStatus->setText(written ? QStringLiteral("Exporté : %1").arg(path)
                                     : QStringLiteral("Erreur : impossible d'écrire %1").arg(path));
}

void HistoryWindow::ExportPng()
{
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Exporter PNG"), QStringLiteral("temperatures.png"),
                                     QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    const bool written = m_view->grab().save(path, "PNG");
    ui->LabelStatus->setText(written ? QStringLiteral("Exporté : %1").arg(path)
                                     : QStringLiteral("Erreur : impossible d'écrire %1").arg(path));
}

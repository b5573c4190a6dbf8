/*
 * Draws the chart of a period: a labelled grid, dashed threshold lines and the line of the
 * readings. DrawReportChart sets the font, takes the plot area from that font's size and finds the
 * temperature range; an Axes built from these maps instants and degrees to pixels for the three
 * drawing passes. Their order is the stacking order, with the readings on top. DrawGrid measures
 * its labels with the painter's current font, so the font has to be set before it runs.
 */
#include "ReportChart.h"

#include "RegionalText.h"
#include "ThermostatTime.h"
#include "TimeTicks.h"
#include "ZoneClock.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// The note under the chart in ReportPdf.cpp names these colours in words; change both together.
const QColor kReadingColour(0x1f, 0x4e, 0x9c);
const QColor kThColour(0xc0, 0x39, 0x2b);
const QColor kTlColour(0x2e, 0x7d, 0x32);
const QColor kGridColour(0xd8, 0xd8, 0xd8);

// The temperatures the axis spans, the thresholds shown included, to whole
// degrees with one to spare on either side.
std::pair<double, double> TemperatureRange(const ReportChartData& data, std::span<const ThresholdStep> steps)
{
    double low = 0;
    double high = 0;
    // Until a first value is taken, low and high mean nothing. Starting from their zeros instead
    // would stretch the axis of a record at 20 °C down to 0.
    bool any = false;
    const auto take = [&](double celsius) {
        low = any ? std::min(low, celsius) : celsius;
        high = any ? std::max(high, celsius) : celsius;
        any = true;
    };
    for (const Sample& sample : data.samples)
        take(sample.celsius);
    for (const ThresholdStep& step : steps) {
        take(step.th);
        take(step.tl);
    }
    // Neither readings nor thresholds: some range is still needed to draw the grid.
    if (!any)
        return {0, 10};
    // Values from 4.2 to 7.9 give 3 to 9. A single value of 5 gives 4 to 6, so the range is never
    // empty and Axes::Y does not divide by zero.
    return {std::floor(low) - 1, std::ceil(high) + 1};
}

// The roundest step that gives at most eight temperature lines.
double TemperatureStep(double span)
{
    // In rising order, so the first that fits is the finest allowed. A span of 6 gives 12
    // intervals at 0.5 and 6 at 1.0, so 1.0 is returned.
    for (const double step : std::array{0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0})
        if (span / step <= 8)
            return step;
    return 100;
}

class Axes {
public:
    // The period is taken as at least one second long: with `to` equal to `from`, X would divide
    // by zero.
    Axes(const QRectF& plot, std::int64_t from, std::int64_t to, double low, double high)
        : m_plot(plot)
        , m_from(from)
        , m_to(std::max(to, from + 1))
        , m_low(low)
        , m_high(high)
    {
    }
    [[nodiscard]] double X(std::int64_t t) const
    {
        return m_plot.left() +
               m_plot.width() * static_cast<double>(t - m_from) / static_cast<double>(m_to - m_from);
    }
    [[nodiscard]] double Y(double celsius) const
    {
        // Device pixels grow downwards, so a higher temperature is taken off the bottom edge.
        return m_plot.bottom() - m_plot.height() * (celsius - m_low) / (m_high - m_low);
    }
    // An instant outside the period lands on the nearer edge of the plot.
    [[nodiscard]] double Clamped(std::int64_t t) const { return X(std::clamp(t, m_from, m_to)); }

private:
    QRectF m_plot;
    std::int64_t m_from;
    std::int64_t m_to;
    double m_low;
    double m_high;
};

void DrawGrid(QPainter& painter, const QRectF& plot, const Axes& axes, const ReportChartData& data,
              std::pair<double, double> range, ZoneClock& clock, const FormatSettings& settings)
{
    // Measured for the painter's device, as the same point size takes more pixels at a higher
    // resolution.
    const QFontMetricsF metrics(painter.font(), painter.device());
    const double step = TemperatureStep(range.second - range.first);
    // Counted in steps, so no sum of rounded steps drifts past the range.
    const auto first = static_cast<long>(std::ceil(range.first / step));
    // For a range of 3 to 9 in steps of 2, the lines are numbered 2 to 4 and stand at 4, 6 and 8.
    const auto last = static_cast<long>(std::floor(range.second / step));
    for (long line = first; line <= last; ++line) {
        const double celsius = static_cast<double>(line) * step;
        const double y = axes.Y(celsius);
        // A pen of width 0 is one device pixel wide whatever the painter's scale.
        painter.setPen(QPen(kGridColour, 0));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        // 0.5 is the one step below 1; the lines of the others fall on whole degrees and need no
        // decimal.
        const QString label =
            step < 1 ? FloatToStrFixed1(celsius, settings) : QString::number(celsius, 'f', 0);
        painter.drawText(QRectF(plot.left() - metrics.horizontalAdvance(label) - metrics.averageCharWidth(),
                                y - metrics.height() / 2, metrics.horizontalAdvance(label), metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, label);
    }
    // As many time labels as fit side by side.
    int room = std::max(2, static_cast<int>(plot.width() / (metrics.averageCharWidth() * 18)));
    // The room counts 18 average characters a label: a plot 180 characters wide asks for 10
    // labels, a very narrow one still for 2.
    for (const auto& [label, t] : TimeTickLabels(data.from, data.to, room, clock, settings)) {
        const double x = axes.X(t);
        painter.setPen(QPen(kGridColour, 0));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(Qt::black);
        const double width = metrics.horizontalAdvance(label);
        painter.drawText(QRectF(x - width / 2, plot.bottom() + metrics.descent(), width, metrics.height()),
                         Qt::AlignCenter, label);
    }
    // Drawn after the grid, so the frame covers grid lines that fall on the plot's edges.
    painter.setPen(QPen(Qt::black, 0));
    painter.drawRect(plot);
}

void DrawThresholds(QPainter& painter, const Axes& axes, std::span<const ThresholdStep> steps,
                    std::int64_t to)
{
    // One pass for TH and one for TL; the pointer to member picks which of the two the path
    // follows.
    for (auto [colour, field] : {std::pair{kThColour, &ThresholdStep::th}, {kTlColour, &ThresholdStep::tl}}) {
        QPainterPath path;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // A step holds until the next one begins, the last until the end of the period. The
            // path runs level to that instant, then the next step's lineTo(start) makes the
            // vertical jump.
            const std::int64_t until = i + 1 < steps.size() ? steps[i + 1].t : to;
            const QPointF start(axes.X(steps[i].t), axes.Y(steps[i].*field));
            if (i == 0)
                path.moveTo(start);
            else
                path.lineTo(start);
            path.lineTo(axes.X(until), axes.Y(steps[i].*field));
        }
        // The width follows the resolution: 2 pixels at 300 dpi, so it looks the same on any
        // device.
        QPen pen(colour, painter.device()->logicalDpiX() / 150.0, Qt::DashLine);
        painter.strokePath(path, pen);
    }
}

void DrawReadings(QPainter& painter, const QRectF& plot, const Axes& axes, const ReportChartData& data)
{
    // Four points a column of a quarter millimetre: no peak or dip of the
    // period is lost, and a year stays a few thousand points.
    const double columns = plot.width() / (painter.device()->logicalDpiX() / 25.4) * 4;
    // A plot 1800 pixels wide at 300 dpi is 152.4 mm, hence 609.6 columns and a limit of 2438
    // points.
    const std::vector<ChartPoint> line =
        ChartLine(data.samples, data.outages, data.from, data.to, static_cast<std::size_t>(columns * 4));
    QPainterPath path;
    bool drawing = false;
    for (const ChartPoint& point : line) {
        // A point without a temperature marks a break: the next one with a value starts a new
        // piece of the path with moveTo, so no line crosses the gap.
        if (!point.celsius) {
            drawing = false;
            continue;
        }
        const QPointF at(axes.Clamped(point.t), axes.Y(*point.celsius));
        if (drawing)
            path.lineTo(at);
        else
            path.moveTo(at);
        drawing = true;
    }
    // The clip stops the stroke at the plot's edges. Without the restore it would stay on the
    // painter and cut whatever is drawn next.
    painter.save();
    painter.setClipRect(plot);
    painter.strokePath(path, QPen(kReadingColour, painter.device()->logicalDpiX() / 120.0));
    painter.restore();
}

} // namespace

void DrawReportChart(QPainter& painter, const QRectF& rect, const ReportChartData& data, ZoneClock& clock,
                     const FormatSettings& settings)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(7);
    font.setStyleStrategy(QFont::PreferNoShaping);
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    // Leaves room for the labels DrawGrid puts outside the plot: temperatures on the left, times
    // below, and half a line at the top for a label centred on the highest grid line.
    const QRectF plot = rect.adjusted(metrics.averageCharWidth() * 6, metrics.height() / 2,
                                      -metrics.averageCharWidth(), -metrics.height() * 1.6);
    const std::vector<ThresholdStep> steps = StepsOver(data.thresholds, data.from, data.to);
    // The same range goes to the axes and to the grid; two different ones would put grid lines
    // outside the plot.
    const auto range = TemperatureRange(data, steps);
    const Axes axes(plot, data.from, data.to, range.first, range.second);
    DrawGrid(painter, plot, axes, data, range, clock, settings);
    DrawThresholds(painter, axes, steps, data.to);
    DrawReadings(painter, plot, axes, data);
    if (data.samples.empty()) {
        painter.setPen(Qt::black);
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("Aucun relevé sur cette période"));
    }
}

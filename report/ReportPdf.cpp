/*
 * Writes the temperature report, in French, as an A4 PDF. WriteReportPdf first runs the LayOut
 * functions in reading order, which fill a ReportPages and reserve a box for the chart, then draws
 * page after page and fills the box when its page comes up. ReportText formats temperatures and
 * instants for the layout; it shares its ZoneClock with the chart, so text and time axis follow
 * the same zone. Drawing waits for the whole layout because the foot of a page gives the total.
 */
#include "ReportPdf.h"

#include "HistoryTexts.h"
#include "ReportChart.h"
#include "ReportPages.h"
#include "WallClock.h"
#include "ZoneClock.h"

#include <QIODevice>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace {

using Style = ReportPages::Style;

// Outages and threshold changes listed in full up to this many.
constexpr std::size_t kMostListed = 50;
// In millimetres, as ReportPages::Box takes it.
constexpr double kChartHeight = 85;

// Holds references to the input and the clock, so both must outlive it.
class ReportText {
public:
    ReportText(const ReportInput& input, ZoneClock& clock)
        : m_input(input)
        , m_clock(clock)
    {
    }
    [[nodiscard]] QString Celsius(double value) const
    {
        return FloatToStrFixed1(value, m_input.settings) + QStringLiteral(" °C");
    }
    // Mean and MKT carry a digit more than the readings: "21,08 °C".
    [[nodiscard]] QString Precise(double value) const
    {
        // QString::number writes a point whatever the locale, so it is swapped for the separator
        // of the settings.
        return QString::number(value, 'f', 2).replace(u'.', m_input.settings.decimalSeparator) +
               QStringLiteral(" °C");
    }
    [[nodiscard]] QString Day(std::int64_t t) const
    {
        return DateToStr(ToDateTime(m_clock.Wall(t)).date(), m_input.settings);
    }
    [[nodiscard]] QString Stamp(std::int64_t t) const
    {
        // Converted once, so date and time come from the same wall reading.
        const QDateTime wall = ToDateTime(m_clock.Wall(t));
        return QStringLiteral("%1 à %2").arg(DateToStr(wall.date(), m_input.settings),
                                             TimeToStr(wall.time(), m_input.settings));
    }

private:
    const ReportInput& m_input;
    // Not const: Wall can replace the span the clock remembers, even when called from these const
    // methods.
    ZoneClock& m_clock;
};

void LayOutHeader(ReportPages& pages, const ReportInput& input, const ReportText& text)
{
    const ReportSource& source = input.source;
    const ReportFigures& figures = input.figures;
    pages.Line(QStringLiteral("Relevé des températures"), Style::Title);
    pages.Space(2);
    // Both values go in with one arg call. Chained calls would take a "%2" inside a thermometer's
    // name for a place to fill.
    pages.Line(source.name.name.isEmpty()
                   ? QStringLiteral("Thermomètre : %1").arg(source.table)
                   : QStringLiteral("Thermomètre : %1 (table %2)").arg(source.name.name, source.table));
    if (!source.name.place.isEmpty())
        pages.Line(QStringLiteral("Emplacement : %1").arg(source.name.place));
    pages.Line(QStringLiteral("Serveur : %1, base : %2").arg(source.server, source.database));
    pages.Line(QStringLiteral("Fuseau horaire : %1").arg(source.zone));
    // This is the period of the figures, whose end FigureReport cuts at `now`; it can be shorter
    // than the one asked for.
    pages.Line(QStringLiteral("Période : du %1 au %2").arg(text.Stamp(figures.from), text.Stamp(figures.to)));
    pages.Line(QStringLiteral("Établi le %1 par %2").arg(text.Stamp(source.madeAt), source.maker),
               Style::Note);
    pages.Space(3);
}

void LayOutFigures(ReportPages& pages, const ReportInput& input, const ReportText& text)
{
    const ReportFigures& figures = input.figures;
    const Summary& summary = figures.summary;
    pages.Line(QStringLiteral("Chiffres de la période"), Style::Heading);
    // The layout goes on after this line, so the count of expected readings is printed for an
    // empty period too.
    if (summary.count == 0)
        pages.Line(QStringLiteral("Aucun relevé sur cette période."));
    // The order of the tests matters: with a given interval and two or more readings both flags
    // are set, and the given one is what figures.pace holds. With neither set, the period has
    // fewer than two readings to measure from.
    const QString pace =
        PaceText(figures.pace) + (figures.paceGiven      ? QStringLiteral(", --interval")
                                  : figures.paceMeasured ? QStringLiteral(", médiane des relevés")
                                                         : QStringLiteral(", rythme habituel"));
    pages.Line(QStringLiteral("Relevés : %1 sur %2 attendus (un toutes les %3)")
                   .arg(Count(static_cast<std::int64_t>(summary.count)), Count(figures.expected), pace));
    if (summary.unreadable > 0)
        pages.Line(QStringLiteral("Lignes illisibles : %1").arg(Count(summary.unreadable)));
    if (summary.lowest && summary.highest) {
        pages.Line(QStringLiteral("Minimum : %1 le %2")
                       .arg(text.Celsius(summary.lowest->celsius), text.Stamp(summary.lowest->t)));
        pages.Line(QStringLiteral("Maximum : %1 le %2")
                       .arg(text.Celsius(summary.highest->celsius), text.Stamp(summary.highest->t)));
        pages.Line(QStringLiteral("Moyenne : %1").arg(text.Precise(summary.mean)));
        pages.Line(QStringLiteral("Température cinétique moyenne : %1").arg(text.Precise(summary.mkt)));
    }
    // Left out when no threshold was known at any time in the period: a duration of zero would
    // read as if the limits had been kept.
    if (figures.atStart || !figures.changes.empty()) {
        pages.Line(QStringLiteral("Au niveau de TH ou au-dessus : %1").arg(Duration(figures.past.aboveTh)));
        pages.Line(QStringLiteral("Au niveau de TL ou au-dessous : %1").arg(Duration(figures.past.belowTl)));
    }
    pages.Space(3);
}

void LayOutThresholds(ReportPages& pages, const ReportInput& input, const ReportText& text)
{
    const ReportFigures& figures = input.figures;
    pages.Line(QStringLiteral("Seuils du thermostat"), Style::Heading);
    // When the first threshold on record falls inside the period, this says none was in force at
    // the start, and that threshold appears among the changes below.
    if (figures.atStart)
        pages.Line(QStringLiteral("Au début de la période : TH %1, TL %2")
                       .arg(text.Celsius(figures.atStart->th), text.Celsius(figures.atStart->tl)));
    else
        pages.Line(QStringLiteral("Aucun seuil enregistré au début de la période."));
    if (figures.changes.empty())
        pages.Line(QStringLiteral("Aucun changement de seuils pendant la période."));
    for (std::size_t i = 0; i < figures.changes.size() && i < kMostListed; ++i) {
        const ThresholdStep& change = figures.changes[i];
        pages.Line(QStringLiteral("Le %1 : TH %2, TL %3")
                       .arg(text.Stamp(change.t), text.Celsius(change.th), text.Celsius(change.tl)),
                   Style::Body, 4);
    }
    // With 63 changes, 50 are listed and this line counts the other 13.
    if (figures.changes.size() > kMostListed)
        pages.Line(QStringLiteral("et %1 autres changements")
                       .arg(Count(static_cast<std::int64_t>(figures.changes.size() - kMostListed))),
                   Style::Body, 4);
    pages.Space(3);
}

void LayOutOutages(ReportPages& pages, const ReportInput& input, const ReportText& text)
{
    const std::vector<Outage>& outages = input.figures.outages;
    // Keeps the heading together with the column titles and the first lines of the table, so it is
    // not left alone at the foot of a page.
    pages.Keep(20);
    pages.Line(QStringLiteral("Interruptions (plus de trois intervalles sans relevé) : %1")
                   .arg(Count(static_cast<std::int64_t>(outages.size()))),
               Style::Heading);
    if (outages.empty())
        pages.Line(QStringLiteral("Aucune interruption pendant la période."));
    else
        pages.Columns({QStringLiteral("Début"), QStringLiteral("Fin"), QStringLiteral("Durée")}, {4, 64, 124},
                      Style::Note);
    // The columns repeat those of the titles above, in millimetres from the left margin; change
    // both together. The end of an outage is its start plus its length.
    for (std::size_t i = 0; i < outages.size() && i < kMostListed; ++i)
        pages.Columns({text.Stamp(outages[i].start), text.Stamp(outages[i].start + outages[i].length),
                       Duration(outages[i].length)},
                      {4, 64, 124});
    if (outages.size() > kMostListed)
        pages.Line(QStringLiteral("et %1 autres interruptions")
                       .arg(Count(static_cast<std::int64_t>(outages.size() - kMostListed))),
                   Style::Body, 4);
    pages.Space(3);
}

void LayOutSignature(ReportPages& pages)
{
    const QString blank(40, u'_');
    // Keeps the signature block on one page. The four gaps of 6 take 24 of the 40 mm and leave 16
    // for three lines of text; another field needs a larger value.
    pages.Keep(40);
    pages.Space(6);
    for (const char* field : {"Vérifié par", "Date", "Signature"}) {
        pages.Columns({QString::fromUtf8(field) + QStringLiteral(" :"), blank}, {0, 30});
        pages.Space(6);
    }
}

} // namespace

bool WriteReportPdf(const ReportInput& input, QIODevice& out)
{
    QPdfWriter writer(&out);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // ReportPages adds its own margins of 18 mm. Margins here would shift the text and boxes
    // further in.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Has to come before the layout: ReportPages reads the writer's resolution to convert between
    // millimetres and pixels and to measure the fonts.
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("Relevé des températures %1")
                        .arg(input.source.name.name.isEmpty() ? input.source.table : input.source.name.name));
    writer.setCreator(input.source.maker);
    // An empty zone gives the system's zone, and one Qt does not know falls back to UTC.
    ZoneClock clock(input.source.zone.toUtf8());
    const ReportText text(input, clock);

    ReportPages pages(writer);
    LayOutHeader(pages, input, text);
    // Reserves the chart's place under the header; the chart itself is drawn in the page loop,
    // once the page of the box is reached.
    const int chart = pages.Box(kChartHeight);
    pages.Line(QStringLiteral("Trait bleu : relevés ; tirets rouges : TH ; tirets verts : TL ; "
                              "trait interrompu : interruption."),
               Style::Note);
    pages.Space(3);
    LayOutFigures(pages, input, text);
    LayOutThresholds(pages, input, text);
    LayOutOutages(pages, input, text);
    LayOutSignature(pages);

    // Declared after the writer, so on an early return the painter is destroyed first, while its
    // device still exists.
    QPainter painter;
    // Up to here the writer has served for measuring; begin opens the document and can fail.
    if (!painter.begin(&writer))
        return false;
    // The thresholds are the whole record's, since the chart cuts them to the period itself.
    const ReportChartData data{input.samples, input.figures.outages, input.thresholds, input.figures.from,
                               input.figures.to};
    for (int page = 0; page < pages.Count(); ++page) {
        // begin has already opened the first page, so a new one is asked for from the second on.
        if (page > 0 && !writer.newPage())
            return false;
        pages.DrawPage(painter, page);
        // A box lies whole on one page, so the chart is drawn once.
        if (pages.BoxPage(chart) == page)
            DrawReportChart(painter, pages.BoxRect(chart), data, clock, input.settings);
    }
    // Ending the painter completes the PDF, so its result is part of whether the report was
    // written.
    return painter.end();
}

#pragma once

#include "HistoryLoader.h"
#include "ZoneClock.h"

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace Ui {
class HistoryWindow;
}
class QChart;
class QChartView;
class QCategoryAxis;
class QLineSeries;
class QValueAxis;

// The record at a glance: a period fetched on a worker, drawn decimated per
// pixel column with outages as breaks, zoomable, exportable.
class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    // How often the last 24 hours, once shown, fetch the rows stored since.
    static constexpr std::chrono::seconds kFollowEvery{60};

    explicit HistoryWindow(QWidget* parent = nullptr);
    ~HistoryWindow() override;
    Q_DISABLE_COPY_MOVE(HistoryWindow)

    // Connection values given on the command line; the password comes from
    // the option file when its box is left empty.
    void SetConnection(const ConnectionParams& params);
    // The pace outages are judged by; without one, each period's own.
    void SetPace(std::optional<std::chrono::seconds> pace) { m_givenPace = pace; }
    // The zone the record's wall times are read in (an IANA name), as if
    // the operator chose it, but not remembered. False for an unknown one.
    bool SetTimeZone(const QByteArray& id);
    [[nodiscard]] QByteArray TimeZoneId() const { return m_clock.Zone().id(); }
    // The record's table, as if the operator typed it, but not remembered.
    void SetTable(const QString& name);
    void Show(PeriodChoice choice);
    void SetFollowEvery(std::chrono::milliseconds every) { m_follow.setInterval(every); }
    [[nodiscard]] HistoryLoader& Loader() { return m_loader; }
    [[nodiscard]] QChartView& ChartView() { return *m_view; }
    [[nodiscard]] const History* Shown() const { return m_history.get(); }

signals:
    // The chart holds the fetched period, ready to paint.
    void ChartReady();

private:
    // Parts of the constructor.
    void SetUpChart();
    void SetUpPeriod();
    void ConnectActions();
    void SetUpZoneAndTable();

    void ButtonShowClick();
    void Loaded(const std::shared_ptr<const History>& history);
    void FollowTick();
    // The history's outages, segments, summary and temperature range.
    void Display(const std::shared_ptr<const History>& history);
    void ShowWholeRange();
    void ShowName(const ThermometerName& name);
    void FitTemperatureAxis(double low, double high);
    // count lines of the chart's own in this colour and style, in place of
    // those given.
    void ReplaceLines(std::vector<QLineSeries*>& lines, std::size_t count, const QColor& colour,
                      Qt::PenStyle style, const QString& name);
    // The period before the one shown, fetched after it when asked, and
    // drawn moved onto it; false when there is none to fetch.
    bool StartPrevious();
    void ShowPrevious(const History& previous);
    void RedrawPrevious(std::int64_t from, std::int64_t to, int columns);
    void ClearPrevious();
    [[nodiscard]] QString PreviousFiguresText() const;
    void Failed(const FetchFailure& why);
    void TablesListed(const QStringList& tables, const QString& error);
    void Redraw();
    void RangeChanged();
    void ZoomBack();
    void ExportCsv();
    void ExportPng();
    void SetBusy(bool busy);
    void ShowSummary();
    [[nodiscard]] ConnectionParams TypedConnection() const;
    // The connection the last read went to, in the boxes left empty.
    void ShowReached(const History& history);
    [[nodiscard]] QString Celsius(double value) const;
    [[nodiscard]] QString Stamp(std::int64_t t);
    // Round times on the axis, as many as its width holds.
    void SetTicks();
    void ZoneChosen();

    std::unique_ptr<Ui::HistoryWindow> ui;
    HistoryLoader m_loader;
    QChartView* m_view;
    QChart* m_chart;
    QCategoryAxis* m_axisX;
    QValueAxis* m_axisY;
    std::vector<QLineSeries*> m_segments;
    // The thermostat's TH and TL as steps; owned by the chart.
    QLineSeries* m_th;
    QLineSeries* m_tl;
    // Where each segment starts and ends in the samples.
    std::vector<std::pair<std::size_t, std::size_t>> m_segmentSpans;
    std::shared_ptr<const History> m_history;
    ConnectionParams m_given;
    // The server and table of the last "Afficher".
    ConnectionParams m_shownFrom;
    // The database whose tables the Table box lists.
    QString m_tablesOf;
    std::optional<std::chrono::seconds> m_givenPace;
    std::chrono::seconds m_pace = kLoggingInterval;
    // The ranges zoomed from, for "Retour".
    std::vector<std::pair<double, double>> m_zoomedFrom;
    std::pair<double, double> m_range;
    ZoneClock m_clock;
    // What the ticks shown were made for: room, range and zone.
    using TicksFor = std::tuple<int, std::int64_t, std::int64_t, QByteArray>;
    TicksFor m_ticksFor;
    bool m_settingRange = false;
    // The last 24 hours follow themselves: every so often the rows stored
    // since are fetched, quietly, and the readings older than m_followFrom
    // leave.
    PeriodChoice m_shown = PeriodChoice::LastDay;
    QTimer m_follow;
    bool m_updating = false;
    bool m_showWhenUpdated = false;
    std::int64_t m_followFrom = 0;
    // The lowest and highest the shown period's chart must hold.
    std::optional<std::pair<double, double>> m_shownSpan;
    // The span shown, when the period before is to be drawn beside it; its
    // readings moved onto it, and its figures.
    std::optional<std::pair<std::int64_t, std::int64_t>> m_comparedSpan;
    std::vector<Sample> m_previousMoved;
    std::optional<Summary> m_previousFigures;
    bool m_fetchingPrevious = false;
    // Its lines, grey and dashed, one per stretch between its outages;
    // owned by the chart.
    std::vector<QLineSeries*> m_previousLines;
    std::vector<std::pair<std::size_t, std::size_t>> m_previousSpans;
};

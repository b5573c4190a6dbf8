#pragma once

#include "HistoryLoader.h"

#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace Ui {
class HistoryWindow;
}
class QChart;
class QChartView;
class QDateTimeAxis;
class QLineSeries;
class QValueAxis;

// The record at a glance: a period fetched on a worker, drawn decimated per
// pixel column with outages as breaks, zoomable, exportable.
class HistoryWindow : public QWidget {
    Q_OBJECT

public:
    explicit HistoryWindow(QWidget* parent = nullptr);
    ~HistoryWindow() override;
    Q_DISABLE_COPY_MOVE(HistoryWindow)

    // Connection values given on the command line; the password comes from
    // the option file when its box is left empty.
    void SetConnection(const ConnectionParams& params);
    // The pace outages are judged by; without one, each period's own.
    void SetPace(std::optional<std::chrono::seconds> pace) { m_givenPace = pace; }
    void Show(PeriodChoice choice);
    [[nodiscard]] HistoryLoader& Loader() { return m_loader; }
    [[nodiscard]] QChartView& ChartView() { return *m_view; }
    [[nodiscard]] const History* Shown() const { return m_history.get(); }

signals:
    // The chart holds the fetched period, ready to paint.
    void ChartReady();

private:
    void ButtonShowClick();
    void Loaded(const std::shared_ptr<const History>& history);
    void Failed(const FetchFailure& why);
    void Redraw();
    void RangeChanged();
    void ZoomBack();
    void ExportCsv();
    void ExportPng();
    void SetBusy(bool busy);
    void ShowSummary();
    [[nodiscard]] ConnectionParams TypedConnection() const;
    [[nodiscard]] QString Celsius(double value) const;

    std::unique_ptr<Ui::HistoryWindow> ui;
    HistoryLoader m_loader;
    QChartView* m_view;
    QChart* m_chart;
    QDateTimeAxis* m_axisX;
    QValueAxis* m_axisY;
    std::vector<QLineSeries*> m_segments;
    // Where each segment starts and ends in the samples.
    std::vector<std::pair<std::size_t, std::size_t>> m_segmentSpans;
    std::shared_ptr<const History> m_history;
    ConnectionParams m_given;
    std::optional<std::chrono::seconds> m_givenPace;
    std::chrono::seconds m_pace = kLoggingInterval;
    // The ranges zoomed from, for "Retour".
    std::vector<std::pair<QDateTime, QDateTime>> m_zoomedFrom;
    std::pair<QDateTime, QDateTime> m_range;
    bool m_settingRange = false;
};

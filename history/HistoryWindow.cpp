/*
 * Runs the window's controls and the reads behind them. ButtonShowClick gathers the connection,
 * period and zone and starts m_loader, whose answer comes back through Loaded or Failed. Those two
 * serve three sorts of read, told apart by flags: a quiet update (m_updating), the period before
 * (m_fetchingPrevious), and otherwise a read the operator asked for. While the last 24 hours are
 * shown, a timer starts the quiet updates, which add new rows to the history on display. A request
 * made during an update is put off until that update has ended.
 */
#include "HistoryWindow.h"

#include "HistoryTexts.h"
#include "ui_HistoryWindow.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QSettings>
#include <QValueAxis>

namespace {

// Where the operator's choice of time zone is kept between runs.
QSettings Remembered() { return QSettings(QStringLiteral("vorlane"), QStringLiteral("vorlane-history")); }
const QString kZoneSetting = QStringLiteral("timeZone");
const QString kTableSetting = QStringLiteral("table");

// An empty box becomes no value at all, which is different from an empty string given on purpose.
std::optional<QString> Given(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

HistoryWindow::HistoryWindow(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::HistoryWindow>())
    , m_view(new QChartView)
    , m_chart(new QChart)
    , m_axisX(new QCategoryAxis)
    , m_axisY(new QValueAxis)
{
    ui->setupUi(this);
    SetUpChart();
    SetUpPeriod();
    // Connected after SetUpChart has set the first axis range, or RangeChanged would record that
    // range as a zoom by the operator.
    ConnectActions();
    SetUpZoneAndTable();
    // Only the pace is set here; Loaded starts the timer once a day is on the chart.
    m_follow.setInterval(kFollowEvery);
    connect(&m_follow, &QTimer::timeout, this, &HistoryWindow::FollowTick);
}

// Defined here because the header only declares Ui::HistoryWindow, and unique_ptr needs the
// complete type to delete it.
HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::SetUpPeriod()
{
    const QDate today = QDate::currentDate();
    ui->DateFrom->setDisplayFormat(Regional().shortDatePattern);
    ui->DateTo->setDisplayFormat(Regional().shortDatePattern);
    ui->DateFrom->setDate(today.addDays(-7));
    ui->DateTo->setDate(today);
    const auto datesInUse = [this] {
        // The box's index is read as a PeriodChoice, here and in ButtonShowClick, so its entries
        // must stand in the order of the enum.
        const bool between = ui->ComboPeriod->currentIndex() == static_cast<int>(PeriodChoice::BetweenDates);
        ui->DateFrom->setEnabled(between);
        ui->DateTo->setEnabled(between);
    };
    datesInUse();
    connect(ui->ComboPeriod, &QComboBox::currentIndexChanged, this, datesInUse);
}

void HistoryWindow::ConnectActions()
{
    connect(ui->ButtonShow, &QPushButton::clicked, this, &HistoryWindow::ButtonShowClick);
    connect(ui->ButtonCancel, &QPushButton::clicked, &m_loader, &HistoryLoader::Cancel);
    connect(ui->ButtonZoomBack, &QPushButton::clicked, this, &HistoryWindow::ZoomBack);
    connect(ui->ButtonCsv, &QPushButton::clicked, this, &HistoryWindow::ExportCsv);
    connect(ui->ButtonPng, &QPushButton::clicked, this, &HistoryWindow::ExportPng);
    // Asked or taken away, the chart shown is read again with or without it.
    connect(ui->CheckCompare, &QCheckBox::toggled, this, [this] {
        if (m_history && !m_loader.Busy())
            ButtonShowClick();
    });
    connect(&m_loader, &HistoryLoader::Progress, this, [this](qint64 rows) {
        ui->LabelStatus->setText(QStringLiteral("%1 lignes lues…").arg(Count(rows)));
    });
    connect(&m_loader, &HistoryLoader::Loaded, this, &HistoryWindow::Loaded);
    connect(&m_loader, &HistoryLoader::Failed, this, &HistoryWindow::Failed);
    connect(&m_loader, &HistoryLoader::TablesListed, this, &HistoryWindow::TablesListed);
    // Another database has other tables: listed as soon as it is typed.
    connect(ui->Edit_database, &QLineEdit::editingFinished, this, [this] {
        // The signal also comes when the box merely loses focus, so an unchanged name asks
        // nothing. m_tablesOf changes only when a list or a record arrives; after a failure,
        // leaving the box again retries.
        if (ui->Edit_database->text() != m_tablesOf)
            m_loader.ListTables(TypedConnection());
    });
    connect(m_axisX, &QValueAxis::rangeChanged, this, &HistoryWindow::RangeChanged);
    connect(m_chart, &QChart::plotAreaChanged, this, &HistoryWindow::SetTicks);
}

void HistoryWindow::SetUpZoneAndTable()
{
    // Every zone the system knows; the one last chosen, or the system's.
    QStringList zones;
    for (const QByteArray& id : QTimeZone::availableTimeZoneIds())
        zones << QString::fromLatin1(id);
    ui->ComboZone->addItems(zones);
    const QByteArray remembered = Remembered().value(kZoneSetting).toByteArray();
    // Nothing remembered, or a zone this system doesn't know, makes SetTimeZone return false, and
    // the system's zone is used.
    if (!SetTimeZone(remembered))
        SetTimeZone(QTimeZone::systemTimeZoneId());
    // Connected last: filling an empty box selects its first entry, which would otherwise be
    // taken, and remembered, as the operator's choice.
    connect(ui->ComboZone, &QComboBox::currentIndexChanged, this, &HistoryWindow::ZoneChosen);

    // The table last shown, until a fetch lists the database's.
    const QString table = Remembered().value(kTableSetting).toString();
    SetTable(IsTableName(table) ? table : kRecordTable);
}

bool HistoryWindow::SetTimeZone(const QByteArray& id)
{
    // An unknown zone is refused before anything changes, so the clock and the box keep agreeing.
    if (id.isEmpty() || !QTimeZone(id).isValid())
        return false;
    m_clock = ZoneClock(id);
    // Without this, moving the box would run ZoneChosen, which saves the zone and reads the record
    // again.
    const QSignalBlocker quiet(ui->ComboZone);
    // The system may name its zone by an alias the list leaves out ("UTC").
    if (ui->ComboZone->findText(QString::fromLatin1(id)) < 0)
        ui->ComboZone->insertItem(0, QString::fromLatin1(id));
    ui->ComboZone->setCurrentIndex(ui->ComboZone->findText(QString::fromLatin1(id)));
    return true;
}

void HistoryWindow::ZoneChosen()
{
    const QByteArray id = ui->ComboZone->currentText().toLatin1();
    if (id == TimeZoneId() || !SetTimeZone(id))
        return;
    Remembered().setValue(kZoneSetting, QString::fromLatin1(id));
    // The record's wall times are read again in the new zone.
    if (m_history)
        ButtonShowClick();
}

void HistoryWindow::TablesListed(const QStringList& tables, const QString& error)
{
    if (!error.isEmpty()) {
        ui->LabelStatus->setText(QStringLiteral("Erreur : %1").arg(error));
        return;
    }
    m_tablesOf = ui->Edit_database->text();
    // Taken before clear() empties the box. With "a" chosen and a list of "b" and "c", "b" is
    // selected; with an empty list, SetTable puts "a" back.
    const QString chosen = ui->ComboTable->currentText();
    const QSignalBlocker quiet(ui->ComboTable);
    ui->ComboTable->clear();
    ui->ComboTable->addItems(tables);
    // The table chosen stays if this database has it; else its first.
    SetTable(tables.contains(chosen) || tables.isEmpty() ? chosen : tables.first());
}

void HistoryWindow::SetTable(const QString& name)
{
    if (ui->ComboTable->findText(name) < 0)
        ui->ComboTable->addItem(name);
    ui->ComboTable->setCurrentIndex(ui->ComboTable->findText(name));
}

QString HistoryWindow::Stamp(std::int64_t t)
{
    const QDateTime when = ToDateTime(m_clock.Wall(t));
    return DateToStr(when.date(), Regional()) + u' ' + TimeToStr(when.time(), Regional());
}

void HistoryWindow::SetConnection(const ConnectionParams& params)
{
    m_given = params;
    ui->Edit_host->setText(params.host.value_or(QString()));
    ui->Edit_user->setText(params.user.value_or(QString()));
    ui->Edit_database->setText(params.database.value_or(QString()));
}

void HistoryWindow::ShowReached(const History& history)
{
    // A box left empty took its value from an option file: shown greyed
    // in it, so the operator sees where the record came from; typing
    // still wins.
    const std::pair<QLineEdit*, const QString*> boxes[] = {{ui->Edit_host, &history.reachedHost},
                                                           {ui->Edit_user, &history.reachedUser},
                                                           {ui->Edit_database, &history.reachedDatabase}};
    for (const auto& [box, reached] : boxes)
        box->setPlaceholderText(*reached);
}

ConnectionParams HistoryWindow::TypedConnection() const
{
    // Starts from the command line's values so that fields without a box survive. Those with a box
    // are replaced even when it is empty: clearing the host drops the given host.
    ConnectionParams params = m_given;
    params.host = Given(ui->Edit_host->text());
    params.user = Given(ui->Edit_user->text());
    params.password = Given(ui->Edit_password->text());
    params.database = Given(ui->Edit_database->text());
    params.table = ui->ComboTable->currentText().trimmed();
    return params;
}

void HistoryWindow::Show(PeriodChoice choice)
{
    ui->ComboPeriod->setCurrentIndex(static_cast<int>(choice));
    ButtonShowClick();
}

void HistoryWindow::ButtonShowClick()
{
    // No update of the old period may start during this read. Only a successful load of the last
    // 24 hours starts the timer again.
    m_follow.stop();
    m_showWhenUpdated = false;
    if (m_updating) {
        // A quiet update is on the worker: it ends first, then this fetch.
        m_showWhenUpdated = true;
        // The cancelled update still ends in Failed or Loaded. Each clears m_updating before
        // calling back here, so the second pass goes on to the fetch.
        m_loader.Cancel();
        return;
    }
    const auto choice = static_cast<PeriodChoice>(ui->ComboPeriod->currentIndex());
    const ConnectionParams typed = TypedConnection();
    if (!IsTableName(typed.table)) {
        ui->LabelStatus->setText(
            QStringLiteral("Erreur : une table se nomme de lettres, chiffres et _ (64 au plus), pas « %1 »")
                .arg(typed.table));
        return;
    }
    m_shown = choice;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const Period period = MakePeriod(choice, now, m_clock, ui->DateFrom->date(), ui->DateTo->date());
    // Kept apart from the boxes, which may be edited during the read; Loaded and FollowTick use
    // this copy.
    m_shownFrom = typed;
    if (!m_loader.Start(m_shownFrom, period, TimeZoneId()))
        return;
    // The period before, fetched once this one is in; "Tout" has none. A
    // quick range ends now.
    ClearPrevious();
    m_comparedSpan.reset();
    // With a start of 1000, no end and a now of 5000, the span is 1000 to 5000.
    if (ui->CheckCompare->isChecked() && period.from)
        m_comparedSpan = {*period.from, period.to.value_or(now)};
    ui->LabelStatus->setText(QStringLiteral("Lecture…"));
    SetBusy(true);
}

// Quiet updates don't come through here, so "Afficher" stays enabled during one.
void HistoryWindow::SetBusy(bool busy)
{
    ui->ButtonShow->setEnabled(!busy);
    ui->ButtonCancel->setEnabled(busy);
    ui->Progress->setVisible(busy);
}

void HistoryWindow::Failed(const FetchFailure& why)
{
    if (m_updating) {
        m_updating = false;
        if (m_showWhenUpdated)
            return ButtonShowClick();
        // What is shown stays; the next update tries again.
        ui->LabelStatus->setText(QStringLiteral("Erreur : %1").arg(why.text));
        return;
    }
    SetBusy(false);
    // The flag is read and cleared in one step, or the next read's answer would be taken for the
    // period before.
    const QString before =
        std::exchange(m_fetchingPrevious, false) ? QStringLiteral("période précédente : ") : QString();
    ui->LabelStatus->setText(why.cancelled ? QStringLiteral("Annulé")
                                           : QStringLiteral("Erreur : %1%2").arg(before, why.text));
}

void HistoryWindow::Loaded(const std::shared_ptr<const History>& history)
{
    if (m_updating) {
        m_updating = false;
        if (m_showWhenUpdated)
            return ButtonShowClick();
        const bool zoomed = !m_zoomedFrom.empty();
        // A new history is built from the one shown and the new rows; readings before m_followFrom
        // leave it.
        Display(std::make_shared<const History>(Followed(*m_history, *history, m_followFrom)));
        // A zoom the operator chose stays; otherwise the day moves on.
        if (!zoomed)
            ShowWholeRange();
        Redraw();
        emit ChartReady();
        return;
    }
    SetBusy(false);
    if (std::exchange(m_fetchingPrevious, false)) {
        ShowPrevious(*history);
        emit ChartReady();
        return;
    }
    // The tables the database offers, the one shown kept and remembered.
    for (const QString& table : history->tables) {
        if (ui->ComboTable->findText(table) < 0)
            ui->ComboTable->addItem(table);
    }
    // From the connection actually read, since the box may have changed meanwhile.
    m_tablesOf = m_shownFrom.database.value_or(QString());
    ShowReached(*history);
    SetTable(m_shownFrom.table);
    Remembered().setValue(kTableSetting, m_shownFrom.table);
    // The order matters: Display sets the history and its segments, ShowWholeRange takes the axis
    // range from them without triggering RangeChanged, and Redraw then fills the lines for that
    // range.
    Display(history);
    ShowWholeRange();
    Redraw();
    if (m_shown == PeriodChoice::LastDay)
        m_follow.start();
    // When the period before is on its way, the signal waits until it is drawn.
    if (!StartPrevious())
        emit ChartReady();
}

void HistoryWindow::FollowTick()
{
    // A skipped tick loses nothing: the next one still asks from the last row held.
    if (m_loader.Busy() || !m_history)
        return;
    Period period = MakePeriod(PeriodChoice::LastDay, QDateTime::currentSecsSinceEpoch(), m_clock);
    m_followFrom = period.from.value_or(0);
    // Only rows past the last one held are asked for, not the whole day again.
    period.afterId = m_history->lastId;
    if (m_history->lastInstant)
        period.afterInstant = *m_history->lastInstant;
    // From where the day shown came, whatever the boxes say now.
    m_updating = m_loader.Start(m_shownFrom, period, TimeZoneId());
}

/*
 * Drives a real history window against the test server and checks what a user would see. Each test
 * starts a fetch through the window, waits for the outcome, and then reads chart series, lists and
 * labels, finding the widgets by object name. Several tests begin with ShowEverything, which
 * stores one known week, and their expected figures are worked out from its rows. The record table
 * on the server is shared and outlasts a test, so a test that relies on its contents rebuilds it
 * first; the remembered settings are cleared before each test.
 */
#include "HistoryWindow.h"
#include "RecordTable.h"
#include "RegionalText.h"
#include "TestDatabase.h"
#include "ThresholdTable.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

#include <cmath>

// The history window against the suite's private server, offscreen.
class HistoryWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt's writable standard locations point to a test area from here on, which has to happen
    // before the first window is made.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Each test starts with nothing remembered.
    void init() { QSettings(QStringLiteral("vorlane"), QStringLiteral("vorlane-history")).clear(); }
    void offersTheTablesThatHoldARecordAndRemembersTheOneShown();
    void aWeekWithAnOutageIsDrawnInTwoPiecesAndSummedUp();
    void zoomRedrawsFromAllReadingsAndGoesBack();
    void aStalledServerCanBeCancelledAndTheWindowStaysLive();
    void closingWhileTheServerDoesNotAnswerTakesAboutASecond();
    void theLastDayTakesInNewRowsWithoutReadingItAgain();
    void anOutageUnderAMinuteReadsInSeconds();
    void theBoxesAnOptionFileFilledShowWhatItGave();
    void thePeriodBeforeIsDrawnOverTheOneShownWithItsFigures();

private:
    // The readings' lines, and the thresholds' by name.
    static QList<QAbstractSeries*> Readings(HistoryWindow& window);
    static QLineSeries* Named(HistoryWindow& window, const char* name);
    static void TypeConnection(HistoryWindow& window);
    void ShowEverything(HistoryWindow& window);
};

// Threshold lines and the previous period carry a name, the readings do not, and that is how they
// are told apart. Each unbroken run of readings is a series of its own, so the size of the list is
// the number of pieces.
QList<QAbstractSeries*> HistoryWindowTest::Readings(HistoryWindow& window)
{
    QList<QAbstractSeries*> readings = window.ChartView().chart()->series();
    readings.removeIf([](const QAbstractSeries* series) { return !series->name().isEmpty(); });
    return readings;
}

// Gives the first series of that name, or null when none has it. The cast is unchecked, so the
// name must belong to a line series.
QLineSeries* HistoryWindowTest::Named(HistoryWindow& window, const char* name)
{
    for (QAbstractSeries* series : window.ChartView().chart()->series())
        if (series->name() == QString::fromUtf8(name))
            return static_cast<QLineSeries*>(series);
    return nullptr;
}

// setText does not emit editingFinished, so filling the boxes does not yet make the window list
// the database's tables; the test of a typed database emits that signal itself.
void HistoryWindowTest::TypeConnection(HistoryWindow& window)
{
    window.findChild<QLineEdit*>(QStringLiteral("Edit_host"))->setText(QStringLiteral("127.0.0.1"));
    window.findChild<QLineEdit*>(QStringLiteral("Edit_user"))->setText(QStringLiteral("vorlane"));
    window.findChild<QLineEdit*>(QStringLiteral("Edit_password"))
        ->setText(qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"));
    window.findChild<QLineEdit*>(QStringLiteral("Edit_database"))->setText(QStringLiteral("vorlane"));
}

// The rows come to 2016 less rows 600 to 635, plus the spike: 1981 readable, and one that is not.
// The last reading before the gap is row 599, at 01:55 on 3 March, and the next is row 636, at
// 05:00. Changing the query changes the figures that the tests expect.
void HistoryWindowTest::ShowEverything(HistoryWindow& window)
{
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1"));
    (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
    // A week of five-minute readings, three hours missing on the third day,
    // one spike and one unreadable row.
    (void)RunAsTestUser(QStringLiteral(
        "INSERT INTO web_temperature1(date,time,temperature) "
        "SELECT DATE(ts), TIME(ts), REPLACE(FORMAT(20 + 2 * SIN(seq / 40), 1), '.', ',') FROM "
        "(SELECT seq, '2026-03-01 00:00:00' + INTERVAL seq * 300 SECOND AS ts FROM seq_0_to_2015) s "
        "WHERE seq NOT BETWEEN 600 AND 635"));
    (void)RunAsTestUser(QStringLiteral("INSERT INTO web_temperature1(date,time,temperature) VALUES "
                                       "('2026-03-05','12:02:30','31,5'),('2026-03-01','00:52:30','?')"));
    // The thermostat: TH 21 from the start, 30 from the fourth day.
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1_thresholds"));
    (void)RunAsTestUser(QString::fromUtf8(CreateThresholdTable(kRecordTable, false)));
    (void)RunAsTestUser(QStringLiteral("INSERT INTO web_temperature1_thresholds(date,time,th,tl) VALUES "
                                       "('2026-02-01','00:00:00',21,18),('2026-03-04','00:00:00',30,18)"));
    TypeConnection(window);
    window.SetTimeZone(QByteArrayLiteral("UTC"));
    // The limit on the points drawn is checked against this width, so the size is fixed and the
    // window exposed before anything is loaded.
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy ready(&window, &HistoryWindow::ChartReady);
    window.Show(PeriodChoice::Everything);
    QVERIFY(ready.wait(20000));
}

void HistoryWindowTest::aWeekWithAnOutageIsDrawnInTwoPiecesAndSummedUp()
{
    HistoryWindow window;
    ShowEverything(window);
    const QList<QAbstractSeries*> series = Readings(window);
    // One piece on either side of the outage; the spike and the unreadable row must not cut the
    // line.
    QCOMPARE(series.size(), 2);
    auto* first = static_cast<QLineSeries*>(series[0]);
    // At most four points for each of the window's 1000 pixels of width, however many readings the
    // piece has.
    QVERIFY(first->count() > 0 && first->count() <= 4 * 1000);
    // The spike survives the decimation.
    bool spike = false;
    for (QAbstractSeries* piece : series) {
        for (const QPointF& point : static_cast<QLineSeries*>(piece)->points())
            spike |= point.y() == 31.5;
    }
    QVERIFY(spike);
    auto* outages = window.findChild<QListWidget*>(QStringLiteral("ListOutages"));
    QCOMPARE(outages->count(), 1);
    // Dates and times as the operator window writes them.
    const FormatSettings regional = FormatSettings::FromSystem();
    // Counted from the last reading at 01:55 to the next at 05:00, so five minutes more than the
    // three hours of rows left out.
    QCOMPARE(outages->item(0)->text(), DateToStr(QDate(2026, 3, 3), regional) + u' ' +
                                           TimeToStr(QTime(1, 55), regional) +
                                           QStringLiteral(" : 3 h 5 min"));
    // Temperature ticks on round values.
    auto* celsius = static_cast<QValueAxis*>(window.ChartView().chart()->axes(Qt::Vertical).first());
    // n ticks enclose n - 1 steps. An axis from 15 to 35 with 5 ticks has a step of 5 and passes:
    // 5 is a multiple of 0.5, and 15 a multiple of 5. Halves are exact in binary, so fmod gives a
    // true 0.
    const double step = (celsius->max() - celsius->min()) / (celsius->tickCount() - 1);
    QVERIFY2(std::fmod(step, 0.5) == 0 && std::fmod(celsius->min(), step) == 0,
             qPrintable(QStringLiteral("%1 to %2 by %3").arg(celsius->min()).arg(celsius->max()).arg(step)));
    // French grouping whatever the system's language, and no line break
    // inside a part.
    const QString summary = window.findChild<QLabel*>(QStringLiteral("LabelSummary"))->text();
    // Takes the part by value, so replace works on a copy. The summary joins the words of a part
    // with no-break spaces, and the expected texts need the same ones to be found.
    const auto unbroken = [](QString part) { return part.replace(u' ', QChar::Nbsp); };
    QVERIFY2(
        summary.contains(unbroken(QStringLiteral("Relevés : 1")) + QChar(0x202F) + QStringLiteral("981")),
        qPrintable(summary));
    // The median is not moved by the one long gap, nor by the two short steps on either side of
    // the spike at 12:02:30.
    QVERIFY2(summary.contains(unbroken(QStringLiteral("Rythme : 5 min (médiane des relevés)"))),
             qPrintable(summary));
    QVERIFY(summary.contains(unbroken(QStringLiteral("Lignes illisibles : 1"))));
    QVERIFY(summary.contains(QStringLiteral("31")));
    // TH and TL as steps across the week, inside the vertical range, and the
    // time past them summed up.
    for (const char* name : {"TH", "TL"}) {
        auto* line = Named(window, name);
        QVERIFY(line != nullptr && line->count() >= 2);
        for (const QPointF& point : line->points())
            QVERIFY(point.y() >= celsius->min() && point.y() <= celsius->max());
    }
    // The row of 1 February is what holds when the week begins, so the line starts at 21 and not
    // at the first change inside the week; it ends at the 30 set on 4 March.
    QCOMPARE(Named(window, "TH")->points().front().y(), 21.0);
    QCOMPARE(Named(window, "TH")->points().back().y(), 30.0);
    QVERIFY2(summary.contains(unbroken(QStringLiteral("Au niveau de TH ou au-dessus : "))) &&
                 summary.contains(QStringLiteral("TH")),
             qPrintable(summary));
}

void HistoryWindowTest::zoomRedrawsFromAllReadingsAndGoesBack()
{
    HistoryWindow window;
    ShowEverything(window);
    auto* axis = static_cast<QCategoryAxis*>(window.ChartView().chart()->axes(Qt::Horizontal).first());
    // axis and line are kept through the zooms below, so the window must refill these same
    // objects; if it replaced them, the pointers would dangle.
    auto* line = static_cast<QLineSeries*>(Readings(window).first());
    const double from = axis->min();
    const double to = axis->max();
    // A week: ticks at midnight, labelled with the date only.
    for (const QString& label : axis->categoriesLabels())
        QVERIFY2(!label.contains(u':'), qPrintable(label));
    const auto at = [](int hour, int minute) {
        return static_cast<double>(
            QDateTime(QDate(2026, 3, 1), QTime(hour, minute), QTimeZone::utc()).toSecsSinceEpoch());
    };

    // Two hours of the first day: every reading in them is drawn, and the
    // one beyond each edge; ticks on whole quarter hours or more.
    axis->setRange(at(10, 0), at(12, 0));
    // 10:00 to 12:00 with both ends is 25 readings at 5 min, and 09:55 and 12:05 make 27. The two
    // outside let the line run to the edges of the view.
    QCOMPARE(line->count(), 27);
    QVERIFY(axis->count() >= 2);
    // A label is a quarter hour from 10 to 12, with at most a date before it; zero-width spaces at
    // its end change nothing visible and are let through.
    for (const QString& label : axis->categoriesLabels())
        QVERIFY2(QRegularExpression(QStringLiteral("^(.* )?1[0-2]:(00|15|30|45)\\x{200B}*$"))
                     .match(label)
                     .hasMatch(),
                 qPrintable(label));
    // Narrower than the spacing: a segment across the view.
    axis->setRange(at(10, 1), at(10, 3));
    // No reading lies between 10:01 and 10:03, so the line joins those at 10:00 and 10:05.
    QCOMPARE(line->count(), 2);
    auto* back = window.findChild<QPushButton*>(QStringLiteral("ButtonZoomBack"));
    QVERIFY(back->isEnabled());
    // One click for each of the two ranges set above; after them nothing is left to go back to,
    // and the button is disabled.
    QTest::mouseClick(back, Qt::LeftButton);
    QTest::mouseClick(back, Qt::LeftButton);
    QCOMPARE(axis->min(), from);
    QCOMPARE(axis->max(), to);
    QVERIFY(!back->isEnabled());

    // Another zone, chosen in the window: read again, and remembered.
    auto* zone = window.findChild<QComboBox*>(QStringLiteral("ComboZone"));
    QSignalSpy ready(&window, &HistoryWindow::ChartReady);
    zone->setCurrentText(QStringLiteral("Asia/Tokyo"));
    zone->setCurrentIndex(zone->findText(QStringLiteral("Asia/Tokyo")));
    QVERIFY(ready.wait(20000));
    // The rows hold clock times without a zone. Midnight in Tokyo, nine hours ahead of UTC, is
    // 15:00 UTC of the day before, so the same rows move 9 × 3600 s to the left.
    QCOMPARE(axis->min(), from - 9 * 3600);
    // A new window takes its zone from the settings, which shows that the choice is saved while
    // the first window is still open.
    QCOMPARE(HistoryWindow().TimeZoneId(), QByteArrayLiteral("Asia/Tokyo"));

    // Across midnight in a narrow window: each label, the date's included,
    // fits its share of the axis, so the chart never cuts one to "2026-03-…".
    window.resize(560, 600);
    // The new size reaches the chart only once the layout events are handled, so this waits for it
    // before anything is measured.
    QTRY_VERIFY(window.ChartView().chart()->plotArea().width() < 500);
    axis->setRange(at(22, 0), at(22, 0) + 4 * 3600);
    const QFontMetrics metrics(axis->labelsFont());
    const double share = window.ChartView().chart()->plotArea().width() / axis->count();
    QVERIFY2(axis->categoriesLabels().filter(QStringLiteral(" ")).size() >= 1,
             qPrintable(axis->categoriesLabels().join(u'|')));
    for (const QString& label : axis->categoriesLabels())
        QVERIFY2(metrics.horizontalAdvance(label) < share, qPrintable(label));
}

void HistoryWindowTest::offersTheTablesThatHoldARecordAndRemembersTheOneShown()
{
    HistoryWindow window;
    ShowEverything(window);
    (void)RunAsTestUser(QStringLiteral(
        "DROP TABLE IF EXISTS web_temperature2, web_temperature2_names, notes; "
        "CREATE TABLE web_temperature2 LIKE web_temperature1; "
        "CREATE TABLE web_temperature2_names (ID INT NOT NULL AUTO_INCREMENT PRIMARY KEY, date DATE NOT "
        "NULL, "
        "time TIME NOT NULL, name VARCHAR(80) NOT NULL, place VARCHAR(80) NULL) DEFAULT CHARSET=utf8mb4; "
        "INSERT INTO web_temperature2_names(date,time,name,place) VALUES "
        "('2026-03-01','09:00:00','<b>Cave</b>','Sous-sol'); "
        "INSERT INTO web_temperature2(date,time,temperature) VALUES ('2026-03-01','10:00:00','30,5'); "
        "CREATE TABLE notes (date DATE, time TIME, text VARCHAR(20))"));
    QSignalSpy ready(&window, &HistoryWindow::ChartReady);
    window.Show(PeriodChoice::Everything);
    QVERIFY(ready.wait(20000));
    auto* tables = window.findChild<QComboBox*>(QStringLiteral("ComboTable"));
    QStringList offered;
    for (int i = 0; i < tables->count(); ++i)
        offered << tables->itemText(i);
    offered.sort();
    // LIKE copies the columns, so web_temperature2 qualifies. notes has a date and a time but no
    // temperature, and the name and threshold tables lack that column too.
    QCOMPARE(offered, QStringList({"web_temperature1", "web_temperature2"}));

    tables->setCurrentIndex(tables->findText(QStringLiteral("web_temperature2")));
    window.Show(PeriodChoice::Everything);
    QVERIFY(ready.wait(20000));
    QCOMPARE(window.Shown()->samples.size(), std::size_t{1});
    QCOMPARE(window.Shown()->samples.front().celsius, 30.5);
    // Its record's name, as text, with its place and table in small type.
    auto* name = window.findChild<QLabel*>(QStringLiteral("LabelName"));
    // The markup in the name must be shown letter by letter; a label left to detect the format
    // itself would render it in bold.
    QCOMPARE(name->text(), QStringLiteral("<b>Cave</b>"));
    QCOMPARE(name->textFormat(), Qt::PlainText);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("LabelNameTable"))->text(),
             QStringLiteral("Sous-sol · web_temperature2"));
    QVERIFY(window.windowTitle().startsWith(QStringLiteral("<b>Cave</b> – ")));
    HistoryWindow next;
    // The first window is still open, so the table is remembered when it is shown and not only on
    // closing.
    QCOMPARE(next.findChild<QComboBox*>(QStringLiteral("ComboTable"))->currentText(),
             QStringLiteral("web_temperature2"));

    // A name that is none is refused before anything is sent.
    tables->setEditText(QStringLiteral("web_temperature1; DROP TABLE notes"));
    window.Show(PeriodChoice::Everything);
    // Read straight after Show with no wait, so the refusal has to come within the call itself.
    QVERIFY(window.findChild<QLabel*>(QStringLiteral("LabelStatus"))
                ->text()
                .startsWith(QStringLiteral("Erreur : une table")));

    // A database typed has its tables listed at once, without "Afficher".
    HistoryWindow typed;
    TypeConnection(typed);
    auto* database = typed.findChild<QLineEdit*>(QStringLiteral("Edit_database"));
    auto* typedTables = typed.findChild<QComboBox*>(QStringLiteral("ComboTable"));
    QCOMPARE(typedTables->count(), 1); // the one remembered
    // Stands for leaving the box or pressing Enter, which setText does not imitate.
    emit database->editingFinished();
    QTRY_COMPARE_WITH_TIMEOUT(typedTables->count(), 2, 10000);
    QCOMPARE(typedTables->currentText(), QStringLiteral("web_temperature2"));
    // The test account has no rights on that database, and the server's own words must reach the
    // status line.
    database->setText(QStringLiteral("nosuch"));
    emit database->editingFinished();
    QTRY_VERIFY_WITH_TIMEOUT(typed.findChild<QLabel*>(QStringLiteral("LabelStatus"))
                                 ->text()
                                 .contains(QStringLiteral("Access denied")),
                             10000);
    (void)RunAsTestUser(QStringLiteral("DROP TABLE web_temperature2, notes"));
}

void HistoryWindowTest::aStalledServerCanBeCancelledAndTheWindowStaysLive()
{
    HistoryWindow window;
    ShowEverything(window);
    QVERIFY(StallTestServer(true));
    QSignalSpy failed(&window.Loader(), &HistoryLoader::Failed);
    window.Show(PeriodChoice::Everything);
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("ButtonCancel"));
    QVERIFY(cancel->isEnabled());
    // The fetch waits on the frozen server; the window does not.
    QTRY_VERIFY_WITH_TIMEOUT(ClientsConnectedToTestServer() > 0, 10000);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The result is kept and checked after the server runs again: a failing QVERIFY returns at
    // once and would leave the server frozen for the tests that follow.
    const bool ended = failed.wait(3000);
    QVERIFY(StallTestServer(false));
    QVERIFY(ended);
    QCOMPARE(window.findChild<QLabel*>(QStringLiteral("LabelStatus"))->text(), QStringLiteral("Annulé"));
    QVERIFY(window.findChild<QPushButton*>(QStringLiteral("ButtonShow"))->isEnabled());
    // What was drawn before stays.
    QVERIFY(window.Shown() != nullptr && !window.Shown()->samples.empty());
}

void HistoryWindowTest::closingWhileTheServerDoesNotAnswerTakesAboutASecond()
{
    auto window = std::make_unique<HistoryWindow>();
    TypeConnection(*window);
    window->show();
    QVERIFY(StallTestServer(true));
    window->Show(PeriodChoice::Everything);
    // Still connecting: the frozen server took the connection but never
    // greets the client.
    QTRY_VERIFY_WITH_TIMEOUT(ClientsConnectedToTestServer() > 0, 10000);
    QElapsedTimer closing;
    closing.start();
    window.reset();
    // Read before the server is woken, so the time measured is the window's own and owes nothing
    // to a late greeting.
    const qint64 took = closing.elapsed();
    QVERIFY(StallTestServer(false));
    QCOMPARE_LT(took, 1500);
}

void HistoryWindowTest::theLastDayTakesInNewRowsWithoutReadingItAgain()
{
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1"));
    (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
    // Two hours up to now, by the server's clock, which is this machine's.
    (void)RunAsTestUser(
        QStringLiteral("INSERT INTO web_temperature1(date,time,temperature) "
                       "SELECT DATE(ts), TIME(ts), '20,0' FROM "
                       "(SELECT NOW() - INTERVAL seq * 300 SECOND AS ts FROM seq_1_to_24) s"));
    HistoryWindow window;
    TypeConnection(window);
    window.SetFollowEvery(std::chrono::milliseconds(300));
    window.show();
    QSignalSpy loaded(&window.Loader(), &HistoryLoader::Loaded);
    window.Show(PeriodChoice::LastDay);
    QVERIFY2(loaded.wait(20000),
             qPrintable(window.findChild<QLabel*>(QStringLiteral("LabelStatus"))->text()));
    QCOMPARE(window.Shown()->samples.size(), std::size_t{24});

    (void)RunAsTestUser(QStringLiteral(
        "INSERT INTO web_temperature1(date,time,temperature) VALUES (CURDATE(), CURTIME(), '21,5')"));
    QTRY_COMPARE_WITH_TIMEOUT(window.Shown()->samples.size(), std::size_t{25}, 10000);
    QCOMPARE(window.Shown()->samples.back().celsius, 21.5);
    // Every fetch after the first brought only rows stored since.
    for (qsizetype i = 1; i < loaded.size(); ++i)
        QVERIFY(loaded[i][0].value<std::shared_ptr<const History>>()->samples.size() <= 1);
    const QString summary = window.findChild<QLabel*>(QStringLiteral("LabelSummary"))->text();
    QVERIFY2(summary.contains(QStringLiteral("Relevés") + QChar::Nbsp + QStringLiteral(":") + QChar::Nbsp +
                              QStringLiteral("25")),
             qPrintable(summary));
}

void HistoryWindowTest::anOutageUnderAMinuteReadsInSeconds()
{
    // A logger at its shortest interval, 10 s, silent for 40 s once.
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1"));
    (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
    (void)RunAsTestUser(
        QStringLiteral("INSERT INTO web_temperature1(date,time,temperature) "
                       "SELECT DATE(ts), TIME(ts), '20' FROM (SELECT seq, '2026-03-01 12:00:00' + "
                       "INTERVAL seq * 10 SECOND AS ts FROM seq_0_to_60) s WHERE seq NOT BETWEEN 30 AND 32"));
    HistoryWindow window;
    TypeConnection(window);
    window.SetTimeZone(QByteArrayLiteral("UTC"));
    QSignalSpy ready(&window, &HistoryWindow::ChartReady);
    window.Show(PeriodChoice::Everything);
    QVERIFY(ready.wait(20000));
    auto* outages = window.findChild<QListWidget*>(QStringLiteral("ListOutages"));
    // Rows 30 to 32 are left out, so row 29 at 290 s is followed by row 33 at 330 s, which makes
    // 40 s. The regular steps of 10 s must not be listed.
    QCOMPARE(outages->count(), 1);
    QVERIFY2(outages->item(0)->text().endsWith(QStringLiteral(" : 40 s")),
             qPrintable(outages->item(0)->text()));
}

void HistoryWindowTest::theBoxesAnOptionFileFilledShowWhatItGave()
{
    QTemporaryDir folder;
    const QString options = folder.filePath(QStringLiteral("viewer.cnf"));
    QFile file(options);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Both values go in with one arg call, so a percent sign in the password is not taken for a
    // placeholder.
    file.write(
        QStringLiteral("[client]\nhost=127.0.0.1\nport=%1\nuser=vorlane\npassword=%2\ndatabase=vorlane\n")
            .arg(qEnvironmentVariable("MYSQL_TCP_PORT"), qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"))
            .toUtf8());
    file.close();
    (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1"));
    (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
    HistoryWindow window;
    ConnectionParams given;
    // Only the option file is given; host, user and database are not set here, so what the boxes
    // show must come from the file.
    given.optionFile = options;
    window.SetConnection(given);
    QSignalSpy ready(&window, &HistoryWindow::ChartReady);
    window.Show(PeriodChoice::Everything);
    QVERIFY(ready.wait(20000));
    // Empty, so the file's values still count, and greyed with them.
    for (const auto& [box, shown] :
         {std::pair{"Edit_host", QStringLiteral("127.0.0.1:") + qEnvironmentVariable("MYSQL_TCP_PORT")},
          std::pair{"Edit_user", QStringLiteral("vorlane")},
          std::pair{"Edit_database", QStringLiteral("vorlane")}}) {
        const auto* edit = window.findChild<QLineEdit*>(QLatin1String(box));
        QVERIFY(edit->text().isEmpty());
        QCOMPARE(edit->placeholderText(), shown);
    }
}

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included here. A test
// can still be defined further down because the class already declares it.
QTEST_MAIN(HistoryWindowTest)
#include "HistoryWindowTest.moc"

// The day before a day shown: its readings, a day later, in a line of
// their own; its figures in the summary; gone when no longer asked.
void HistoryWindowTest::thePeriodBeforeIsDrawnOverTheOneShownWithItsFigures()
{
    HistoryWindow window;
    ShowEverything(window);
    // From and to on the same day make a period of one day, so the period before it is 3 March,
    // the day with the outage.
    window.findChild<QDateEdit*>(QStringLiteral("DateFrom"))->setDate(QDate(2026, 3, 4));
    window.findChild<QDateEdit*>(QStringLiteral("DateTo"))->setDate(QDate(2026, 3, 4));
    // The entries of the box must be in the order of the enum, as the enum's value is used as the
    // index.
    window.findChild<QComboBox*>(QStringLiteral("ComboPeriod"))
        ->setCurrentIndex(static_cast<int>(PeriodChoice::BetweenDates));
    // Asked for, the chart is read again with it.
    QSignalSpy ready(&window, &HistoryWindow::ChartReady);
    auto* compare = window.findChild<QCheckBox*>(QStringLiteral("CheckCompare"));
    compare->setChecked(true);
    QVERIFY(ready.wait(20000));
    // The 3rd of March had 252 readings, each shown at the same time on the
    // 4th, in two lines: three hours are missing.
    const auto before = [&window] {
        // Gathers the points of all lines with that name, in the order the chart holds them. It is
        // called again at the end, when no such line may be left.
        QList<QPointF> points;
        int lines = 0;
        for (QAbstractSeries* series : window.ChartView().chart()->series()) {
            if (series->name() == QStringLiteral("Période précédente")) {
                points += static_cast<QLineSeries*>(series)->points();
                ++lines;
            }
        }
        return std::pair{lines, points};
    };
    const auto [lines, points] = before();
    QCOMPARE(lines, 2);
    QCOMPARE(points.size(), 252);
    const qint64 fourth = QDateTime(QDate(2026, 3, 4), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    // Each point is moved a day to the right and keeps its temperature: 3 March 00:00 is drawn at
    // 4 March 00:00, and 23:55 at 86400 - 300 s after that.
    QCOMPARE(points.front().x(), static_cast<double>(fourth));
    QCOMPARE(points.back().x(), static_cast<double>(fourth + 86400 - 300));
    QString third = RunAsTestUser(QStringLiteral(
        "SELECT temperature FROM web_temperature1 WHERE date = '2026-03-03' AND time = '00:00:00'"));
    QCOMPARE(points.front().y(), third.replace(u',', u'.').toDouble());
    const QString summary = window.findChild<QLabel*>(QStringLiteral("LabelSummary"))->text();
    QVERIFY2(summary.contains(QStringLiteral("Période précédente : minimum").replace(u' ', QChar::Nbsp)),
             qPrintable(summary));
    compare->setChecked(false);
    QVERIFY(ready.wait(20000));
    QCOMPARE(before().first, 0);
    QVERIFY(!window.findChild<QLabel*>(QStringLiteral("LabelSummary"))
                 ->text()
                 .contains(QStringLiteral("précédente")));
}

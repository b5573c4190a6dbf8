#include "ProcessMemory.h"
#include "RecordingDialogs.h"
#include "SimProcess.h"
#include "TComPort.h"
#include "Unit1.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

// The window polling the simulator for minutes on end: every poll answered
// and handled, memory flat, labels current at the end.
class SoakTest : public QObject {
    Q_OBJECT

private slots:
    void pollsForMinutes();
};

void SoakTest::pollsForMinutes()
{
    const int seconds = qEnvironmentVariableIntValue("VORLANE_SOAK_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("VORLANE_SOAK_SECONDS")
                            : 300;
    SimProcess sim({QStringLiteral("--walk")});
    RecordingDialogs::Log log;
    TForm1 form(std::make_unique<RecordingDialogs>(log));
    form.show();
    ComPortSettings settings = form.ComPort1().Settings();
    settings.port = sim.Path();
    form.ComPort1().SetSettings(settings);

    // Count the temperature replies the window handles: each one flips the mark.
    int replies = 0;
    QString mark = form.Link().State().ReceptionMark;
    connect(&form.ComPort1(), &TComPort::RxChar, &form, [&] {
        if (form.Link().State().ReceptionMark != mark) {
            mark = form.Link().State().ReceptionMark;
            ++replies;
        }
    });
    form.findChild<QPushButton*>(QStringLiteral("Button7"))->click();
    QVERIFY(form.ComPort1().Connected());

    QTest::qWait(std::min(60, seconds / 5) * 1000); // warmed up
    const long settled = ResidentKiB();
    QTest::qWait((seconds - std::min(60, seconds / 5)) * 1000);
    const long end = ResidentKiB();

    // Stop polling and let the last answer in.
    form.findChild<QPushButton*>(QStringLiteral("Button8"))->click();
    const int polls = sim.Requests().size();
    QTest::qWait(300);
    qInfo("%d polls, %d replies handled, resident %ld KiB -> %ld KiB", polls, replies, settled, end);
    // The reply handler restarts Timer1, so each poll comes a full second
    // after the previous reply: a second plus the round trip (a few ms at
    // 9600 baud, 30 at the most here) apart.
    QVERIFY2(polls >= seconds * 1000 / 1030 - 2, qPrintable(QString::number(polls)));
    QVERIFY2(replies >= polls - 1, "a poll went unanswered or unhandled");
    QVERIFY2(end - settled < 2048, "memory grew while polling");
    QVERIFY(log.exceptions.isEmpty() && log.messages.isEmpty());

    // Labels still follow the clock.
    const QString before = form.findChild<QLabel*>(QStringLiteral("Label7time"))->text();
    QTRY_VERIFY_WITH_TIMEOUT(form.findChild<QLabel*>(QStringLiteral("Label7time"))->text() != before, 2500);
}

QTEST_MAIN(SoakTest)
#include "SoakTest.moc"

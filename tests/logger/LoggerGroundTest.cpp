// The logger when its own ground moves: the journal's disk full, its folder
// read-only. Every reading still reaches the server once, dated when it
// was taken.
#include "LoggerFixture.h"
#include "SimProcess.h"
#include "TestDatabase.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// A small file system of the test's own at a folder, unmounted with it.
class SmallFileSystem {
public:
    explicit SmallFileSystem(QString folder)
        : m_folder(std::move(folder))
    {
        QDir().mkpath(m_folder);
        m_mounted = Mount({"-t", "tmpfs", "-o", "size=1m,mode=0700", "tmpfs", m_folder});
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            (void)Mount({"-l", m_folder}, QStringLiteral("umount"));
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    [[nodiscard]] bool Mounted() const { return m_mounted; }
    // Takes up every block left.
    void Fill() const
    {
        QFile filler(m_folder + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    bool Free() const { return QFile::remove(m_folder + QStringLiteral("/filler")); }
    bool SetReadOnly(bool readOnly) const
    {
        return Mount({"-o", readOnly ? "remount,ro" : "remount,rw", m_folder});
    }

private:
    static bool Mount(const QStringList& arguments, const QString& program = QStringLiteral("mount"))
    {
        QProcess mount;
        mount.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mount.start(program, arguments);
        return mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit &&
               mount.exitCode() == 0;
    }

    QString m_folder;
    bool m_mounted = false;
};

} // namespace

class LoggerGroundTest : public LoggerFixture {
    Q_OBJECT

private slots:
    void aFullThenReadOnlyJournalLosesNoReading();
    void aClockSetForwardDuringAnOutageMovesNoReading();

private:
    // Every cycle's reading is in the table once, an interval after the one
    // before.
    void CheckEveryReadingOnceWhenTaken();
    // The cycle lines printed so far.
    [[nodiscard]] QStringList CycleLines()
    {
        QStringList cycles;
        for (const QString& line : Output().split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(QStringLiteral("stored ")) || line.startsWith(QStringLiteral("not stored")))
                cycles << line;
        }
        return cycles;
    }
    bool WaitForCycle(const QString& part, int timeoutMs)
    {
        const qsizetype before = CycleLines().size();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            const QStringList cycles = CycleLines();
            for (qsizetype i = before; i < cycles.size(); ++i) {
                if (cycles[i].contains(part))
                    return true;
            }
            m_logger.waitForReadyRead(100);
        }
        qWarning().noquote() << Output();
        return false;
    }
};

void LoggerGroundTest::aFullThenReadOnlyJournalLosesNoReading()
{
    const SmallFileSystem disk(m_dir->filePath(QStringLiteral("journal")));
    if (!disk.Mounted())
        QSKIP("mounting a small file system for the journal needs root");
    disk.Fill();
    m_verbose = false;
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--walk"});
    StartLogger();

    // Full, the server up: each reading goes to it at once, from memory.
    QVERIFY2(WaitForCycle(QStringLiteral("the journal cannot be written: "), 15000), qPrintable(Output()));
    QVERIFY2(CycleLines().back().startsWith(QStringLiteral("stored ")), qPrintable(Output()));
    QVERIFY2(CycleLines().back().contains(QStringLiteral("No space left on device")), qPrintable(Output()));

    // The server away: memory holds them, and says so.
    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    QVERIFY2(WaitForCycle(QStringLiteral("2 readings kept in memory only: the journal cannot be written: "),
                          30000),
             qPrintable(Output()));
    // Read-only as well, still away.
    QVERIFY(disk.SetReadOnly(true));
    QVERIFY2(WaitForCycle(QStringLiteral("3 readings kept in memory only: "), 15000), qPrintable(Output()));

    // Back: every one stored, once.
    QVERIFY(ControlTestServer(QStringLiteral("resume")));
    QVERIFY2(WaitForCycle(QStringLiteral("3 waiting reading(s) stored"), 20000), qPrintable(Output()));
    QVERIFY(CycleLines().back().startsWith(QStringLiteral("stored ")));

    // Written again: the line says nothing of the journal any more.
    QVERIFY(disk.SetReadOnly(false));
    QVERIFY(disk.Free());
    QVERIFY2(WaitForCycle(QStringLiteral("; 0 waiting"), 15000), qPrintable(Output()));
    QVERIFY2(!CycleLines().back().contains(QStringLiteral("journal")), qPrintable(Output()));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));

    CheckEveryReadingOnceWhenTaken();
}

void LoggerGroundTest::CheckEveryReadingOnceWhenTaken()
{
    QCOMPARE(StoredRows(), CycleLines().size());
    // Each dated when it was taken, an interval apart, not when the server
    // came back, nor by a clock set wrong meanwhile.
    const QStringList times =
        RunAsTestUser(QStringLiteral("SELECT UNIX_TIMESTAMP(TIMESTAMP(date, time)) - UNIX_TIMESTAMP() FROM "
                                     "web_temperature1 ORDER BY ID"))
            .split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < times.size(); ++i) {
        const qint64 gap = i == 0 ? 10 : times[i].toLongLong() - times[i - 1].toLongLong();
        QVERIFY2(gap >= 7 && gap <= 20 && times[i].toLongLong() <= 2,
                 qPrintable(times.join(u' ') + u'\n' + Output()));
    }
}

void LoggerGroundTest::aClockSetForwardDuringAnOutageMovesNoReading()
{
#ifndef VORLANE_FAKETIME
    QSKIP("the clock is stepped by libfaketime, in the plain build only");
#else
    // The wall clock as libfaketime gives it: the real one, and a day ahead
    // once the file says so. The time since boot is left alone.
    const QString offset = m_dir->filePath(QStringLiteral("clock-offset"));
    const auto setOffset = [&offset](const char* text) {
        QFile file(offset);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    setOffset("+0");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VORLANE_FAKETIME));
    environment.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offset);
    environment.insert(QStringLiteral("FAKETIME_CACHE_DURATION"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
    m_logger.setProcessEnvironment(environment);
    m_verbose = false;
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--walk"});
    StartLogger();
    QVERIFY2(WaitForCycle(QStringLiteral("; 0 waiting"), 15000), qPrintable(Output()));

    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    QVERIFY2(WaitForCycle(QStringLiteral("; 2 waiting"), 30000), qPrintable(Output()));
    setOffset("+1d");
    QVERIFY2(WaitForOutput(QStringLiteral("Clock: the system clock moved forward 1 day; readings keep the "
                                          "time they were taken\n"),
                           10000),
             qPrintable(Output()));
    QVERIFY(ControlTestServer(QStringLiteral("resume")));
    QVERIFY2(WaitForCycle(QStringLiteral("waiting reading(s) stored; 0 waiting"), 30000),
             qPrintable(Output()));
    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(10000));
    QCOMPARE(Output().count(QStringLiteral("Clock: ")), 1);
    CheckEveryReadingOnceWhenTaken();
#endif
}

QTEST_GUILESS_MAIN(LoggerGroundTest)
#include "LoggerGroundTest.moc"

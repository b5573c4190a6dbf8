// A year's backlog (105,120 readings) stored by the cycle that first reaches
// the server again, beside the bare client inserting the same rows in
// batches of 1,000 from an SQL file (mariadb < file); and the worst lateness
// of a 10 ms timer on the caller's thread while the cycle runs on its
// worker, beside the same loop with nothing running. Then the same backlog
// stored and sealed, beside the bare client inserting its rows and its seal
// rows.

#include "BenchStats.h"
#include "ChainWriter.h"
#include "CycleWorker.h"
#include "EventLoopLateness.h"
#include "JournalDestinationOf.h"
#include "SealTable.h"
#include "Sqlite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kReadings = 105120;

ConnectionParams Server()
{
    return {QStringLiteral("127.0.0.1"), QStringLiteral("vorlane"),
            QString::fromUtf8(std::getenv("VORLANE_BENCH_DB_PASSWORD")), QStringLiteral("vorlane")};
}

void Sql(const QByteArray& statement)
{
    QProcess client;
    client.start(QStringLiteral("mariadb"),
                 {QStringLiteral("--no-defaults"), QStringLiteral("-h127.0.0.1"),
                  QStringLiteral("-P") + qEnvironmentVariable("MYSQL_TCP_PORT"), QStringLiteral("-uvorlane"),
                  QStringLiteral("-p") + qEnvironmentVariable("VORLANE_BENCH_DB_PASSWORD"),
                  QStringLiteral("vorlane")});
    client.waitForStarted();
    client.write(statement);
    client.closeWriteChannel();
    client.waitForFinished(600000);
}

void FreshTable()
{
    Sql("DROP TABLE IF EXISTS web_temperature1, web_temperature1_seal;\n" + kCreateTableStatement + ";\n" +
        CreateSealTable(kRecordTable, false) + ";\n");
}

// A year of five-minute readings waiting in the journal, as the journal
// keeps them, put in in one transaction.
void FillJournal(const QString& folder)
{
    Journal journal(folder, JournalDestinationOf(Server()));
    (void)journal.Keep({QDateTime::currentDateTime(), QStringLiteral("20")}); // the file and its schema
    sqlite3* raw = nullptr;
    sqlite3_open(QFile::encodeName(journal.Path()).constData(), &raw);
    const SqliteHandle db(raw);
    sqlite3_busy_timeout(raw, 10000);
    sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw,
                       "INSERT INTO reading (taken_date, taken_time, taken_utc, temperature, servers, state) "
                       "VALUES (?1, ?2, ?3, '21,5', ?4, 'waiting')",
                       -1, &insert, nullptr);
    const QByteArray servers = journal.Servers().toUtf8();
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(kReadings) * 300;
    // With the cycle's own reading, a year of them.
    for (int i = 2; i < kReadings; ++i) {
        const QDateTime taken = QDateTime::fromSecsSinceEpoch(start + qint64(i) * 300);
        const QByteArray date = taken.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        const QByteArray time = taken.toString(QStringLiteral("HH:mm:ss")).toLatin1();
        sqlite3_bind_text(insert, 1, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, time.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, taken.toSecsSinceEpoch());
        sqlite3_bind_text(insert, 4, servers.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
}

// The year's seal rows as one cycle makes them: a place and a placement
// each, one checkpoint; in statements of 1,000 rows.
QByteArray SealFile(const SealKey& key)
{
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(kReadings) * 300;
    std::vector<ChainItem> items;
    for (int i = 0; i < kReadings; ++i) {
        const QDateTime taken = QDateTime::fromSecsSinceEpoch(start + qint64(i) * 300);
        items.push_back({true,
                         ReadingDetail(taken.toString(QStringLiteral("yyyy-MM-dd")).toLatin1(),
                                       taken.toString(QStringLiteral("HH:mm:ss")).toLatin1(), "21,5"),
                         i + 1});
    }
    ChainHead head;
    const std::vector<SealRow> rows = ExtendChain(head, key, items);
    const auto quote = [](const QString& text) { return '\'' + text.toUtf8() + '\''; };
    QByteArray sql;
    for (std::size_t at = 0; at < rows.size(); at += 1000)
        sql += InsertSealRows(kRecordTable,
                              std::span(rows).subspan(at, std::min<std::size_t>(1000, rows.size() - at)),
                              quote) +
               ";\n";
    return sql;
}

QByteArray BareFile()
{
    QByteArray sql;
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(kReadings) * 300;
    for (int i = 0; i < kReadings; ++i) {
        sql += i % 1000 == 0 ? "INSERT INTO web_temperature1(ID,date,time,temperature) VALUES " : ",";
        const QDateTime taken = QDateTime::fromSecsSinceEpoch(start + qint64(i) * 300);
        sql += "(NULL,'" + taken.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + "','" +
               taken.toString(QStringLiteral("HH:mm:ss")).toLatin1() + "','21,5')";
        if (i % 1000 == 999 || i == kReadings - 1)
            sql += ";\n";
    }
    return sql;
}

// One replay of the year by a cycle on its worker: how long it took, the
// worst lateness of the caller's loop meanwhile and with nothing running,
// and how many readings it stored.
struct ReplayRun {
    double ms = 0;
    double during = 0;
    double idle = 0;
    int stored = 0;
};

ReplayRun Replay(const std::shared_ptr<const SealKey>& key)
{
    QTemporaryDir folder;
    FreshTable();
    FillJournal(folder.path());
    CycleWorker worker(folder.path());
    worker.SetSeal(key, QStringLiteral("bench"));
    bool ended = false;
    ReplayRun run;
    QObject::connect(&worker, &CycleWorker::Finished, [&](const CycleOutcome& outcome) {
        ended = true;
        run.stored = outcome.replayed + (outcome.OwnStored() ? 1 : 0);
    });
    QElapsedTimer replay;
    replay.start();
    run.during = WorstLateness(
        std::chrono::minutes(10),
        [&] {
            worker.Start({Server(), {QDateTime::currentDateTime(), QStringLiteral("21,5")}, false});
        },
        [&] { return ended; });
    run.ms = static_cast<double>(replay.elapsed());
    run.idle = WorstLateness(std::chrono::milliseconds(replay.elapsed()));
    return run;
}

double Median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Either side of one run varies by half between runs: alternating runs,
    // and the median of each.
    constexpr int kRuns = 3;
    std::vector<double> replayMs, bareMs, during, idle, sealedMs, bareSealedMs;
    bool allStored = true;
    const QByteArray bare = BareFile();
    const QTemporaryDir keyFolder;
    auto made = SealKey::LoadOrMake(keyFolder.filePath(QStringLiteral("seal.key")));
    const auto key = std::make_shared<const SealKey>(std::get<SealKey>(std::move(made)));
    const QByteArray bareSealed = bare + SealFile(*key);
    // A replay, then the bare client's statements into an empty table.
    const auto side = [&](const std::shared_ptr<const SealKey>& sealedBy, const QByteArray& sql,
                          std::vector<double>& program, std::vector<double>& baseline) {
        const ReplayRun run = Replay(sealedBy);
        program.push_back(run.ms);
        allStored = allStored && run.stored == kReadings;
        FreshTable();
        QElapsedTimer bareClock;
        bareClock.start();
        Sql(sql);
        baseline.push_back(static_cast<double>(bareClock.elapsed()));
        return run;
    };
    for (int i = 0; i < kRuns; ++i) {
        side(key, bareSealed, sealedMs, bareSealedMs);
        const ReplayRun run = side(nullptr, bare, replayMs, bareMs);
        during.push_back(run.during);
        idle.push_back(run.idle);
    }
    std::printf("a year's backlog (%d readings, %s) replayed by one cycle, beside mariadb < file in "
                "batches of 1,000, median of %d alternating runs\n",
                kReadings, allStored ? "all stored each time" : "NOT ALL STORED", kRuns);
    PrintComparison("backlog replay", Median(replayMs), Median(bareMs), "ms", 3.0);
    PrintComparison("event loop in replay", Median(during), Median(idle), "ms");
    std::printf(
        "the same backlog stored and sealed by one cycle, beside mariadb < file of its rows and its seal "
        "rows, median of %d alternating runs\n",
        kRuns);
    PrintComparison("backlog stored, sealed", Median(sealedMs), Median(bareSealedMs), "ms", 3.0);
    return allStored ? 0 : 1;
}

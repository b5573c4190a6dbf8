// Ten years of five-minute readings (1,051,200), each sealed as a logger's
// cycle seals it (its place, its placement, a signed checkpoint), checked
// by vorlane-history --verify, beside the mariadb client fetching the same
// rows of the record and its seal table into /dev/null. Median of 3
// alternating runs.

#include "BenchStats.h"
#include "ChainWriter.h"
#include "RecordTable.h"
#include "SealTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// 288 is one reading each five minutes over 24 hours; years count 365 days, with no leap days.
constexpr int kReadings = 10 * 365 * 288;

// The client accepts --no-defaults only as its first argument, so callers append their own options
// after this list. The password must stay joined to -p, since a separate argument would be read as
// a database name.
QStringList Client()
{
    return {QStringLiteral("--no-defaults"),
            QStringLiteral("-h127.0.0.1"),
            QStringLiteral("-P") + qEnvironmentVariable("MYSQL_TCP_PORT"),
            QStringLiteral("-uvorlane"),
            QStringLiteral("-p") + qEnvironmentVariable("VORLANE_BENCH_DB_PASSWORD"),
            QStringLiteral("vorlane")};
}

// Feeds the file to the client as its standard input. The -1 lifts QProcess's usual 30-second
// limit, which a load of this size could outlast.
bool Sql(const QString& file)
{
    QProcess client;
    client.setStandardInputFile(file);
    client.start(QStringLiteral("mariadb"), Client());
    return client.waitForFinished(-1) && client.exitCode() == 0;
}

// The record and its seals as SQL, in statements of 1,000 rows.
bool WriteSeeded(const QString& path, const SealKey& key)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Dropping both tables first lets the record's IDs start again at 1, which the seals below
    // rely on.
    file.write("DROP TABLE IF EXISTS web_temperature1, web_temperature1_seal;\n" + kCreateTableStatement +
               ";\n" + CreateSealTable(kRecordTable, false) + ";\n");
    // Readings run up to the present: the last one, at index kReadings - 1, falls 300 seconds
    // before now.
    const qint64 start = QDateTime::currentSecsSinceEpoch() - qint64(kReadings) * 300;
    ChainHead head;
    std::vector<SealRow> seals;
    QByteArray record;
    const auto quote = [](const QString& text) { return '\'' + text.toUtf8() + '\''; };
    for (int i = 0; i < kReadings; ++i) {
        const QDateTime taken = QDateTime::fromSecsSinceEpoch(start + qint64(i) * 300);
        const QByteArray date = taken.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        const QByteArray time = taken.toString(QStringLiteral("HH:mm:ss")).toLatin1();
        // Cycles through seven values from 4,5 to 10,5 with a decimal comma; i = 10 gives 7,5.
        const QByteArray temperature = QByteArray::number(4 + i % 7) + ",5";
        record += (i % 1000 == 0 ? "INSERT INTO web_temperature1 VALUES " : ",");
        record += "(NULL,'" + date + "','" + time + "','" + temperature + "')";
        // The detail is built from the same strings as the row, and i + 1 is the ID the server
        // gives that row, since the NULL IDs are numbered in order of insertion. Changing either
        // side alone would make seal and row disagree.
        const ChainItem item{true, ReadingDetail(date, time, temperature), i + 1};
        // One reading per call, as in a logger's cycle, instead of a whole batch under one
        // checkpoint. The head carries the chain from call to call, so it must outlive the batches
        // and is not reset with them.
        for (SealRow& row : ExtendChain(head, key, {&item, 1}))
            seals.push_back(std::move(row));
        // The second condition writes out the remainder: 1,051,200 rows make 1,051 full statements
        // and a last one of 200. The record's rows go out just before the seals that refer to
        // them.
        if (i % 1000 == 999 || i == kReadings - 1) {
            file.write(record + ";\n" + InsertSealRows(kRecordTable, seals, quote) + ";\n");
            record.clear();
            seals.clear();
        }
    }
    return file.flush();
}

// Wall time from launch to exit, so process start-up counts for both programs alike. Output is
// discarded to keep display out of the figure. An unexpected exit code is reported on standard
// error, and the time is still returned.
double TimedMs(const QString& program, const QStringList& arguments, int expected)
{
    QProcess run;
    run.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    run.start(program, arguments);
    const bool ended = run.waitForFinished(-1);
    const double ms = static_cast<double>(clock.elapsed());
    if (!ended || run.exitCode() != expected)
        std::fprintf(stderr, "%s exited %d\n", qPrintable(program), run.exitCode());
    return ms;
}

// Sorts its own copy, leaving the caller's samples in order. The list must not be empty; three
// values give the one at index 1.
double Median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QTemporaryDir folder;
    // The result holds either a key or something else, and std::get throws if it is not a key. The
    // reference points into made, which therefore has to stay alive as long as key is used.
    auto made = SealKey::LoadOrMake(folder.filePath(QStringLiteral("seal.key")));
    const SealKey& key = std::get<SealKey>(made);
    QFile keys(folder.filePath(QStringLiteral("trusted-keys")));
    if (!keys.open(QIODevice::WriteOnly) || keys.write(key.PublicKeyLine() + '\n') < 0)
        return 1;
    // Closing writes out the buffered line, so vorlane-history finds the complete key file when it
    // opens it by name.
    keys.close();
    QFile options(folder.filePath(QStringLiteral("inspector.cnf")));
    if (!options.open(QIODevice::WriteOnly))
        return 1;
    options.write(
        QStringLiteral("[client]\nhost=127.0.0.1\nport=%1\nuser=vorlane\ndatabase=vorlane\npassword=%2\n")
            .arg(qEnvironmentVariable("MYSQL_TCP_PORT"), qEnvironmentVariable("VORLANE_BENCH_DB_PASSWORD"))
            .toUtf8());
    options.close();
    // The options file holds the database password, so only its owner may read or write it.
    options.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString seeded = folder.filePath(QStringLiteral("seeded.sql"));
    // Seeding and loading finish before any clock starts, so neither counts in the comparison.
    if (!WriteSeeded(seeded, key) || !Sql(seeded))
        return 1;

    const QString history = QStringLiteral(VORLANE_HISTORY_PATH);
    const QStringList verify{QStringLiteral("--verify"),        QStringLiteral("--json"),
                             QStringLiteral("--defaults-file"), options.fileName(),
                             QStringLiteral("--trusted-keys"),  keys.fileName()};
    const QStringList fetch =
        Client() +
        QStringList{QStringLiteral("-N"), QStringLiteral("-B"), QStringLiteral("-e"),
                    QStringLiteral("SELECT ID,date,time,temperature FROM web_temperature1 ORDER BY ID;"
                                   "SELECT Chain,Place,Kind,RecordID,Hash,Detail,Signature,Seq FROM %1 "
                                   "ORDER BY Chain,Place")
                        .arg(SealTable(kRecordTable))};
    std::vector<double> program, bare;
    // The two sides take turns, so a change in the server's state or caches over the runs does not
    // fall on one of them alone.
    for (int i = 0; i < 3; ++i) {
        program.push_back(TimedMs(history, verify, 0));
        bare.push_back(TimedMs(QStringLiteral("mariadb"), fetch, 0));
    }
    std::printf("ten years of five-minute readings (%d) and their seals checked by vorlane-history --verify, "
                "beside mariadb fetching the record and its seal table into /dev/null, median of 3\n",
                kReadings);
    PrintComparison("verify ten years", Median(program), Median(bare), "ms", 2.0);
    return 0;
}

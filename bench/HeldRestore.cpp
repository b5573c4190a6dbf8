// A day's held readings (288 at five minutes, and the cycle's own) looked
// for and stored again by the first cycle on a server that lost them all
// (started again since it confirmed them), beside the bare client inserting
// the same rows in one batched INSERT on its own connection.

#include "BenchStats.h"
#include "JournalDestinationOf.h"
#include "LoggingCycle.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

using Stopwatch = std::chrono::steady_clock;
constexpr int kDay = 288;

class DiscardLines : public IActivityList {
public:
    void Append(const QString&) override {}
};

ConnectionParams Server()
{
    return {QStringLiteral("127.0.0.1"), QStringLiteral("vorlane"),
            QString::fromUtf8(std::getenv("VORLANE_BENCH_DB_PASSWORD")), QStringLiteral("vorlane")};
}

MySqlHandle Connect()
{
    const ConnectionParams p = Server();
    MySqlHandle handle(mysql_init(nullptr));
    if (mysql_real_connect(handle.get(), p.host->toUtf8().constData(), p.user->toUtf8().constData(),
                           p.password->toUtf8().constData(), p.database->toUtf8().constData(), 0, nullptr,
                           0) == nullptr)
        std::fprintf(stderr, "cannot connect: %s\n", mysql_error(handle.get()));
    return handle;
}

// The i-th of a day's readings, the oldest well within the day held.
QDateTime Taken(const QDateTime& now, int i) { return now.addSecs(150 - 300 * (kDay - i)); }

void FreshTable()
{
    const MySqlHandle handle = Connect();
    mysql_query(handle.get(), "DROP TABLE IF EXISTS web_temperature1");
    mysql_query(handle.get(), kCreateTableStatement.constData());
}

// A day of readings stored through the journal, so each is held as the
// logger holds it; then every row lost, and the server taken for one
// started again since (its start as the journal ties them differs).
void StoreADayThenLoseIt(LoggingCycle& cycle, const QString& folder, const QDateTime& now)
{
    FreshTable();
    Journal journal(folder, JournalDestinationOf(Server()));
    for (int i = 0; i < kDay; ++i)
        (void)journal.Keep({Taken(now, i), QStringLiteral("21,5")});
    (void)cycle.Run(Server(), Reading{now, QStringLiteral("21,5")}, false);
    const MySqlHandle handle = Connect();
    mysql_query(handle.get(), "DELETE FROM web_temperature1");
    (void)journal.SettleHeld({}, {}, *Server().host, 1);
}

void BareBatch(const QDateTime& now)
{
    QByteArray sql = "INSERT INTO web_temperature1(ID,date,time,temperature) VALUES ";
    for (int i = 0; i <= kDay; ++i) {
        const QDateTime taken = Taken(now, i);
        sql += (i > 0 ? ",(NULL,'" : "(NULL,'") + taken.toString(QStringLiteral("yyyy-MM-dd")).toLatin1() +
               "','" + taken.toString(QStringLiteral("HH:mm:ss")).toLatin1() + "','21,5')";
    }
    const MySqlHandle handle = Connect();
    mysql_query(handle.get(), sql.constData());
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    DiscardLines lines;
    std::vector<std::chrono::nanoseconds> program;
    std::vector<std::chrono::nanoseconds> bare;
    bool allRestored = true;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir folder;
        LoggingCycle cycle(lines);
        cycle.SetJournalDirectory(folder.path());
        const QDateTime now = QDateTime::currentDateTime();
        StoreADayThenLoseIt(cycle, folder.path(), now);
        auto start = Stopwatch::now();
        const CycleOutcome outcome =
            cycle.Run(Server(), Reading{now.addSecs(1), QStringLiteral("21,5")}, false);
        program.push_back(Stopwatch::now() - start);
        allRestored = allRestored && outcome.restored == kDay + 1 && outcome.OwnStored();

        FreshTable();
        start = Stopwatch::now();
        BareBatch(now);
        bare.push_back(Stopwatch::now() - start);
    }
    std::printf("a day's held readings (%d) looked for and stored again after a restart that lost them (%s), "
                "beside one batched INSERT of them on a connection of its own, median of %d runs\n",
                kDay + 1, allRestored ? "all stored again each time" : "NOT ALL STORED AGAIN", runs);
    PrintComparison("held readings restored", MedianMicros(program), MedianMicros(bare), "us", 3.0);
    return allRestored ? 0 : 1;
}

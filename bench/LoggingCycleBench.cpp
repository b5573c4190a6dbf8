// One logging cycle through the program's store beside the same connect /
// insert / select / close done with the bare client API; then the same with
// the journal, beside the bare cycle plus the two lines the design must
// append and flush to disk for each reading: the reading before the cycle
// waits on the server, and the mark before its INSERT goes out. The
// journal's cycles hold every reading they store (all within the day held),
// so the program's side also looks at the held readings each cycle and
// writes the file again as they pile up. Last, the cycle with the journal
// and the seal beside the cycle with the journal alone.

#include "BenchStats.h"
#include "LoggingCycle.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using Stopwatch = std::chrono::steady_clock;

class DiscardLines : public IActivityList {
public:
    void Append(const QString&) override {}
};

void BareCycle(const ConnectionParams& p)
{
    const MySqlHandle handle(mysql_init(nullptr));
    if (mysql_real_connect(handle.get(), p.host->toUtf8().constData(), p.user->toUtf8().constData(),
                           p.password->toUtf8().constData(), p.database->toUtf8().constData(), 0, nullptr,
                           0) == nullptr)
        return;
    mysql_query(handle.get(), (kInsertPrefix + "'21,5')").constData());
    mysql_query(handle.get(), kLatestRowStatement.constData());
    const MySqlResult result(mysql_store_result(handle.get()));
    while (mysql_fetch_row(result.get()) != nullptr) {
    }
}

void Flushed(const QString& path, const char* line)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (::write(fd, line, std::strlen(line)) > 0)
        ::fsync(fd);
    ::close(fd);
}

void KeptBareCycle(const ConnectionParams& p, const QString& path)
{
    Flushed(path, "R 1 2026-03-07 09:05:07 21%2C5 1772870707\n");
    const MySqlHandle handle(mysql_init(nullptr));
    if (mysql_real_connect(handle.get(), p.host->toUtf8().constData(), p.user->toUtf8().constData(),
                           p.password->toUtf8().constData(), p.database->toUtf8().constData(), 0, nullptr,
                           0) == nullptr)
        return;
    // The bound the design needs before its mark: the highest ID, the
    // server's clock and its start, in one round trip.
    const QByteArray bound = "SELECT MAX(ID), NOW(), " +
                             ServerStartExpression(mysql_get_server_info(handle.get())) +
                             " FROM web_temperature1";
    mysql_query(handle.get(), bound.constData());
    {
        const MySqlResult bound(mysql_store_result(handle.get()));
        while (mysql_fetch_row(bound.get()) != nullptr) {
        }
    }
    Flushed(path, "S 1 41 1772870707 9 2026-03-07T09:05:07 @1772860000\n");
    mysql_query(handle.get(), (kInsertPrefix + "'21,5')").constData());
    mysql_query(handle.get(), kLatestRowStatement.constData());
    const MySqlResult result(mysql_store_result(handle.get()));
    while (mysql_fetch_row(result.get()) != nullptr) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 300;
    const ConnectionParams params{QStringLiteral("127.0.0.1"), QStringLiteral("vorlane"),
                                  QString::fromUtf8(std::getenv("VORLANE_BENCH_DB_PASSWORD")),
                                  QStringLiteral("vorlane")};
    DiscardLines lines;
    LoggingCycle cycle(lines);
    cycle.Run(params, QStringLiteral("21,5"), true); // the table

    std::vector<std::chrono::nanoseconds> program;
    std::vector<std::chrono::nanoseconds> bare;
    // Interleaved, so both see the same server state, and each goes first
    // every other time: what one leaves to the disk or the server to finish
    // is not always charged to the other.
    const auto interleave = [cycles](const auto& programCycle, const auto& bareCycle,
                                     std::vector<std::chrono::nanoseconds>& program,
                                     std::vector<std::chrono::nanoseconds>& bare) {
        const auto timed = [](const auto& cycle, std::vector<std::chrono::nanoseconds>& samples) {
            const auto start = Stopwatch::now();
            cycle();
            samples.push_back(Stopwatch::now() - start);
        };
        for (int i = 0; i < cycles; ++i) {
            if (i % 2 == 0)
                timed(programCycle, program), timed(bareCycle, bare);
            else
                timed(bareCycle, bare), timed(programCycle, program);
        }
    };
    interleave([&] { cycle.Run(params, QStringLiteral("21,5"), false); }, [&] { BareCycle(params); }, program,
               bare);
    std::printf("logging cycle against a local MariaDB, %d cycles each\n", cycles);
    PrintComparison("logging cycle", MedianMicros(program), MedianMicros(bare));

    QTemporaryDir folder;
    cycle.SetJournalDirectory(folder.path());
    const QString bareJournal = folder.filePath(QStringLiteral("bare.txt"));
    program.clear();
    bare.clear();
    interleave([&] { cycle.Run(params, QStringLiteral("21,5"), false); },
               [&] { KeptBareCycle(params, bareJournal); }, program, bare);
    PrintComparison("cycle with journal", MedianMicros(program), MedianMicros(bare), "us", 1.2);

    // The same with the seal, beside the cycle with the journal alone: each
    // cycle also gives its reading a place, signs a checkpoint and inserts
    // them beside the record.
    QTemporaryDir sealedFolder;
    LoggingCycle sealed(lines);
    sealed.SetJournalDirectory(sealedFolder.path());
    auto key = SealKey::LoadOrMake(sealedFolder.filePath(QStringLiteral("seal.key")));
    if (const auto* why = std::get_if<QString>(&key)) {
        std::fprintf(stderr, "%s\n", qPrintable(*why));
        return 1;
    }
    sealed.SetSeal(std::make_shared<const SealKey>(std::get<SealKey>(std::move(key))),
                   QStringLiteral("bench"));
    program.clear();
    bare.clear();
    interleave([&] { sealed.Run(params, QStringLiteral("21,5"), false); },
               [&] { cycle.Run(params, QStringLiteral("21,5"), false); }, program, bare);
    PrintComparison("cycle with journal, seal", MedianMicros(program), MedianMicros(bare), "us", 1.3);
    return 0;
}

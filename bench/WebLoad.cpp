// vorlane-web under load, on the record already in the bench's table:
//   bench_web VORLANE_WEB CONNECTION_OPTIONS... -- MARIADB_CLIENT...
// Prints one line of figures: the first series of everything, later
// requests from memory while the record grows, and a hundred clients each
// asking every second.

#include "HttpClient.h"
#include "SecondServer.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Stopwatch = std::chrono::steady_clock;

// The fraction of a millisecond is kept, so an answer faster than that does not come out as 0.
double Ms(Stopwatch::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy of the values, since sorting reorders them and the caller asks for two
// percentiles of the same list.
double Percentile(std::vector<double> values, double p)
{
    // An empty list gives 0.0; without this, size() - 1 below would wrap round to a huge index.
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    // The rank is truncated, not interpolated: for 600 values, p = 0.5 gives index 300. The cap
    // keeps p = 1.0 on the last value.
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// The kernel's high-water mark of resident memory, which can be read only while the process lives,
// so main asks before ending the server. 0 when the file or the line is missing.
long PeakKib(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // stol skips the blanks after the colon and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// Runs one statement through the client command. -N leaves out the column names and -B separates
// columns by tabs, which Selects relies on. A failed client is not reported; its caller just gets
// whatever reached standard output.
QString Client(const QStringList& client, const QString& statement)
{
    QProcess mariadb;
    mariadb.start(client.first(), client.mid(1) + QStringList{"-N", "-B", "-e", statement});
    mariadb.waitForFinished(60000);
    return QString::fromUtf8(mariadb.readAllStandardOutput()).trimmed();
}

// The answer is name, tab, number. The counter covers the whole database server since it started,
// so only the difference of two calls means anything.
int Selects(const QStringList& client)
{
    return Client(client, QStringLiteral("SHOW GLOBAL STATUS LIKE 'Com_select'")).section(u'\t', 1).toInt();
}

// Later requests, any range, while rows are added: some of them wait for
// the read of new rows. Nothing when one fails.
std::optional<std::vector<double>> LaterSeries(std::uint16_t port, const QStringList& client, qint64 newest)
{
    std::vector<double> later;
    // A fixed seed, so every run draws the same sequence of spans and offsets.
    std::mt19937 random(7);
    const std::int64_t spans[] = {6 * 3600, 86400, 7 * 86400, 30 * 86400, 365 * 86400, 3650 * 86400};
    for (int i = 0; i < 600; ++i) {
        // Happens at i = 0, 100 and so on to 500: six new rows, each followed by a pause that is
        // outside the timed part.
        if (i % 100 == 0) {
            (void)Client(client, QStringLiteral("INSERT INTO web_temperature1(date,time,temperature) "
                                                "VALUES (CURDATE(), CURTIME(), '21,5')"));
            QThread::msleep(5100);
        }
        const std::int64_t span = spans[random() % std::size(spans)];
        // The range ends up to 3000 days before the newest reading.
        const std::int64_t to = newest - static_cast<std::int64_t>(random() % (3000 * 86400));
        const QByteArray path =
            QStringLiteral("/api/series?from=%1&to=%2&points=1000").arg(to - span).arg(to).toLatin1();
        const auto start = Stopwatch::now();
        const int status = Request(port, path).status;
        later.push_back(Ms(Stopwatch::now() - start));
        if (status != 200) {
            std::fprintf(stderr, "later series: %d\n", status);
            return std::nullopt;
        }
    }
    return later;
}

// times holds failed requests too, so its size is the number of requests made.
struct Load {
    std::vector<double> times;
    int errors = 0;
};

// A hundred clients, each asking for the newest reading and a day's series
// every second.
Load HundredClients(std::uint16_t port, qint64 newest, int loadSeconds)
{
    // Guards load alone. Each thread takes it once, after its last request, so no client waits for
    // another while it is being timed.
    std::mutex lock;
    std::vector<double> load;
    std::atomic<int> errors{0};
    const auto loadStart = Stopwatch::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < 100; ++c) {
        // c is copied because the loop goes on changing it; the rest is captured by reference,
        // which holds because all threads are joined before this function returns.
        clients.emplace_back([&, c] {
            // Each client's day is shifted by c minutes, so the hundred ask for different ranges.
            const QByteArray day = QStringLiteral("/api/series?from=%1&to=%2&points=1000")
                                       .arg(newest - 86400 - c * 60)
                                       .arg(newest - c * 60)
                                       .toLatin1();
            std::vector<double> mine;
            // Starts are spread 10 ms apart: client 99 begins 990 ms after the first.
            auto next = loadStart + std::chrono::milliseconds(c * 10);
            // Compares the planned time, not the present one, so slow answers do not reduce the
            // number of requests: 60 seconds give 100 * 60 * 2 = 12000.
            while (next < loadStart + std::chrono::seconds(loadSeconds)) {
                std::this_thread::sleep_until(next);
                for (const QByteArray& path : {QByteArray("/api/latest"), day}) {
                    const auto asked = Stopwatch::now();
                    if (Request(port, path).status != 200)
                        ++errors;
                    mine.push_back(Ms(Stopwatch::now() - asked));
                }
                // Counted from the plan, not from now: a client that fell behind finds its time
                // already past, does not sleep, and catches up.
                next += std::chrono::seconds(1);
            }
            const std::lock_guard guard(lock);
            load.insert(load.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread& t : clients)
        t.join();
    return {std::move(load), errors.load()};
}

// The program and its options started on a port of its own, once it
// answers.
std::uint16_t StartWeb(const QStringList& web, QProcess& server)
{
    const std::uint16_t port = FreeLoopbackPort();
    server.start(web.first(), web.mid(1) + QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(port)});
    // Status 0 is taken as no answer yet; any other status, an error too, shows the server is up.
    while (Request(port, "/nothing").status == 0)
        QThread::msleep(20);
    return port;
}

// A vorlane-web started afresh, so its first answer reads the whole table:
// how long that answer to path takes, or nothing when it fails.
std::optional<double> FirstAnswerMs(const QStringList& web, const QByteArray& path)
{
    QProcess server;
    const std::uint16_t port = StartWeb(web, server);
    // Started only once the server answers, so the program's own start is not in the figure.
    const auto start = Stopwatch::now();
    const int status = Request(port, path).status;
    const double ms = Ms(Stopwatch::now() - start);
    server.terminate();
    server.waitForFinished(10000);
    if (status != 200)
        return std::fprintf(stderr, "%s: %d\n", path.constData(), status), std::nullopt;
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    // Splits at the first "--". Below 1 covers both a missing one (-1) and one with no program
    // before it (0).
    const qsizetype split = arguments.indexOf(QStringLiteral("--"));
    if (arguments.size() < 2 || split < 1) {
        std::fprintf(stderr, "usage: bench_web VORLANE_WEB OPTIONS... -- MARIADB_CLIENT...\n");
        return 2;
    }
    const QStringList web = arguments.mid(0, split);
    const QStringList client = arguments.mid(split + 1);
    // Unset, not a number, zero or negative all give 60 seconds.
    const int loadSeconds = qEnvironmentVariableIntValue("WEB_LOAD_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("WEB_LOAD_SECONDS")
                                : 60;
    // Each day's figures of the whole record, from a fresh read.
    const std::optional<double> daysMs = FirstAnswerMs(
        web, "/api/days?from=" + QDate::currentDate().addYears(-11).toString(Qt::ISODate).toLatin1());
    if (!daysMs)
        return 1;
    // This second server takes all the remaining requests, so its peak memory covers the first
    // read, the later series and the load together.
    QProcess server;
    const std::uint16_t port = StartWeb(web, server);

    // The first series of everything reads the whole table.
    const auto start = Stopwatch::now();
    const HttpReply first = Request(port, "/api/series?points=1000");
    const double firstMs = Ms(Stopwatch::now() - start);
    if (first.status != 200)
        return std::fprintf(stderr, "first series: %d\n", first.status), 1;
    // Unix seconds of the row with the highest ID, read before LaterSeries adds its rows and not
    // refreshed afterwards.
    const qint64 newest =
        Client(client, QStringLiteral("SELECT UNIX_TIMESTAMP(TIMESTAMP(date, time)) FROM web_temperature1 "
                                      "ORDER BY ID DESC LIMIT 1"))
            .toLongLong();

    const std::optional<std::vector<double>> later = LaterSeries(port, client, newest);
    if (!later)
        return 1;
    // Taken after LaterSeries, so the queries that one causes are not counted as the load's.
    const int selectsBefore = Selects(client);
    const Load load = HundredClients(port, newest, loadSeconds);
    // Periods of five seconds: a 60 second load has 12, so 24 more selects print as 2.00.
    const double periods = static_cast<double>(loadSeconds) / 5.0;
    const double queriesPerPeriod = (Selects(client) - selectsBefore) / periods;
    const long peak = PeakKib(server.processId());
    server.terminate();
    server.waitForFinished(10000);
    std::printf(
        "first_series_ms %.1f later_p99_ms %.1f later_median_ms %.1f load_p99_ms %.1f load_median_ms %.1f "
        "load_requests %zu load_errors %d maxrss_kib %ld queries_per_period %.2f days_ms %.1f\n",
        firstMs, Percentile(*later, 0.99), Percentile(*later, 0.5), Percentile(load.times, 0.99),
        Percentile(load.times, 0.5), load.times.size(), load.errors, peak, queriesPerPeriod, *daysMs);
    return 0;
}

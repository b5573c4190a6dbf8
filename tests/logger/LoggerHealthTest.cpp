#include "LoggerFixture.h"
#include "LoggingCycle.h"
#include "SimProcess.h"
#include "TestDatabase.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// A datagram socket standing in for systemd's notification socket, read at
// once as systemd does: a sender blocks on a full queue.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path)
        : m_path(path)
        , m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), std::min<std::size_t>(name.size(), 100));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        m_reader = std::thread([this] { Read(); });
    }
    ~NotifySocket()
    {
        m_stop = true;
        m_reader.join();
        ::close(m_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    [[nodiscard]] bool Bound() const { return m_bound; }
    [[nodiscard]] const QString& Path() const { return m_path; }

    // The messages that arrived since the last call, and within the time
    // given from now, each as sent.
    QStringList Receive(int forMs)
    {
        QTest::qWait(forMs);
        const std::lock_guard lock(m_lock);
        return std::exchange(m_messages, {});
    }

private:
    void Read()
    {
        while (!m_stop) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t size = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (size > 0) {
                const std::lock_guard lock(m_lock);
                m_messages << QString::fromUtf8(buffer, size);
            }
        }
    }

    QString m_path;
    int m_fd;
    bool m_bound = false;
    std::atomic<bool> m_stop = false;
    std::mutex m_lock;
    QStringList m_messages;
    std::thread m_reader;
};

qsizetype CountOf(const QStringList& messages, const QString& text) { return messages.filter(text).size(); }

// The bytes sent to 127.0.0.1:port as they are, and all that comes back
// before the server closes (or 5 s pass).
QByteArray RawExchange(int port, const QByteArray& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, request.constData(), static_cast<std::size_t>(request.size()), MSG_NOSIGNAL) < 0)
        return {};
    QByteArray answer;
    pollfd readable{fd, POLLIN, 0};
    char buffer[4096];
    while (::poll(&readable, 1, 5000) > 0) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<qsizetype>(got));
    }
    return answer;
}

} // namespace

// What the logger tells systemd, Prometheus and the operator's alert
// command, as a process of its own with the simulator and the server.
class LoggerHealthTest : public LoggerFixture {
    Q_OBJECT

private slots:
    void tellsSystemdItIsReadyHowItIsAndThatItLives();
    void aServerMessageWithLineBreaksStaysInTheStatus();
    void aCycleHungPastItsTimeOutsStopsThePings();
    void aReadingIsKeptBeforeAHungNameLookup();
    void servesItsStateForPrometheus();
    void aMetricsAddressInUseIsAConfigurationError();
    void aSilentThermometerLeavesTheBacklogCounted();

private:
    void UseNotifySocket(const NotifySocket& socket, std::chrono::microseconds watchdog);
};

void LoggerHealthTest::UseNotifySocket(const NotifySocket& socket, std::chrono::microseconds watchdog)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), socket.Path());
    environment.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(watchdog.count()));
    m_logger.setProcessEnvironment(environment);
}

void LoggerHealthTest::tellsSystemdItIsReadyHowItIsAndThatItLives()
{
    NotifySocket notify(m_dir->filePath(QStringLiteral("notify")));
    QVERIFY(notify.Bound());
    UseNotifySocket(notify, std::chrono::milliseconds(1000));
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "21.5"});
    StartLogger();

    QStringList messages = notify.Receive(5000);
    QVERIFY2(!messages.isEmpty() && messages.first().startsWith(QStringLiteral("READY=1\nSTATUS=")),
             qPrintable(messages.join(u'|')));
    const auto withTemperature = [](const QStringList& got) {
        return got
            .filter(QRegularExpression(QStringLiteral("^STATUS=21,5 °C at \\d{4}-\\d\\d-\\d\\d "
                                                      "\\d\\d:\\d\\d:\\d\\d; \\d+ reading\\(s\\) waiting")))
            .size();
    };
    QVERIFY2(withTemperature(messages) > 0, qPrintable(messages.join(u'|')));
    QTRY_VERIFY_WITH_TIMEOUT(StoredRows() >= 1, 15000);
    messages = notify.Receive(2000);
    QVERIFY2(messages.filter(QStringLiteral("last stored at")).size() > 0, qPrintable(messages.join(u'|')));

    // Twice a second: 6 pings in 3 s, give or take one for the edges.
    const qsizetype pings = CountOf(notify.Receive(3000), QStringLiteral("WATCHDOG=1"));
    QVERIFY2(pings >= 5 && pings <= 7, qPrintable(QString::number(pings)));

    // A frozen logger pings no more.
    ::kill(static_cast<pid_t>(m_logger.processId()), SIGSTOP);
    (void)notify.Receive(200);
    QCOMPARE(CountOf(notify.Receive(2000), QStringLiteral("WATCHDOG=1")), 0);
    ::kill(static_cast<pid_t>(m_logger.processId()), SIGCONT);
    // Back, it pings again; under the sanitizers its catching up may take
    // longer than a few seconds.
    QTRY_VERIFY_WITH_TIMEOUT(CountOf(notify.Receive(500), QStringLiteral("WATCHDOG=1")) > 0, 10000);

    m_logger.terminate();
    QVERIFY(m_logger.waitForFinished(5000));
    QVERIFY(CountOf(notify.Receive(100), QStringLiteral("STOPPING=1")) == 1);
}

void LoggerHealthTest::aServerMessageWithLineBreaksStaysInTheStatus()
{
    // A trigger refuses every row with a text that would be assignments of
    // its own in a notification.
    (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
    (void)RunAsServerRoot(QStringLiteral(
        "CREATE TRIGGER vorlane.refuse BEFORE INSERT ON vorlane.web_temperature1 FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused\\nSTOPPING=1\\rREADY=1\\tWATCHDOG_USEC=1'"));
    NotifySocket notify(m_dir->filePath(QStringLiteral("notify")));
    QVERIFY(notify.Bound());
    UseNotifySocket(notify, std::chrono::seconds(10));
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "21.5"});
    StartLogger();
    QVERIFY(WaitForOutput(QStringLiteral("refused"), 15000));
    QStringList messages;
    QTRY_VERIFY_WITH_TIMEOUT(
        (messages << notify.Receive(200), messages.filter(QStringLiteral("refused")).size() > 0), 10000);
    for (const QString& message : messages) {
        const QStringList lines = message.split(u'\n');
        for (const QString& line : lines.mid(1))
            QVERIFY2(!line.startsWith(QStringLiteral("STOPPING")) &&
                         !line.startsWith(QStringLiteral("WATCHDOG_USEC")),
                     qPrintable(message));
        QVERIFY2(message.startsWith(QStringLiteral("READY=1\nSTATUS=")) || lines.size() == 1,
                 qPrintable(message));
    }
    QVERIFY2(messages.filter(QStringLiteral("refused STOPPING=1 READY=1 WATCHDOG_USEC=1")).size() > 0,
             qPrintable(messages.join(u'|')));
}

void LoggerHealthTest::aCycleHungPastItsTimeOutsStopsThePings()
{
    // More than three minutes: with the soak tests only.
    if (!qEnvironmentVariableIsSet("VORLANE_SOAK"))
        QSKIP("a soak test: set VORLANE_SOAK=1");
    NotifySocket notify(m_dir->filePath(QStringLiteral("notify")));
    QVERIFY(notify.Bound());
    UseNotifySocket(notify, std::chrono::milliseconds(2000));
    QProcessEnvironment environment = m_logger.processEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VORLANE_HANG_LOOKUP));
    m_logger.setProcessEnvironment(environment);
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link});
    StartLogger({QStringLiteral("--host"), QStringLiteral("vorlane-hang.invalid")});

    // The first cycle waits for ever on a name lookup: no time-out of the
    // client library ends it, and for a while that is no hang.
    QVERIFY(m_sim->WaitForRequests(3));
    QVERIFY(CountOf(notify.Receive(3000), QStringLiteral("WATCHDOG=1")) > 0);
    QVERIFY2(WaitForOutput(QStringLiteral("watchdog is no longer told all is well"), 240000),
             qPrintable(Output()));
    (void)notify.Receive(200);
    QCOMPARE(CountOf(notify.Receive(3000), QStringLiteral("WATCHDOG=1")), 0);
    // The device is still polled: the loop itself goes on.
    const auto polled = m_sim->Requests().size();
    QVERIFY(m_sim->WaitForRequests(static_cast<int>(polled) + 2));
}

void LoggerHealthTest::aReadingIsKeptBeforeAHungNameLookup()
{
    // A dead name server: the first cycle's lookup never ends, and the
    // logger is stopped meanwhile.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VORLANE_HANG_LOOKUP));
    m_logger.setProcessEnvironment(environment);
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link});
    StartLogger({QStringLiteral("--host"), QStringLiteral("vorlane-hang.invalid")});
    QVERIFY(WaitForOutput(QStringLiteral("Thermostat:"), 10000));
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(), 1, 5000);
    ::kill(static_cast<pid_t>(m_logger.processId()), SIGTERM);
    QVERIFY(m_logger.waitForFinished(5000));
    QCOMPARE(m_logger.exitCode(), 0);
    QCOMPARE(Waiting(), 1);

    // The operator's look at it, with the service's options and no port;
    // with another user (a service's option file is a path only the service
    // sees) the folder's only journal for the table; another table's record
    // has none there.
    const struct {
        const char* table;
        const char* user;
        int code;
        const char* says;
    } cases[] = {
        {"web_temperature1", nullptr, 0, "Journal "},
        {"web_temperature1", "someone", 0, "No journal for exactly these options; the folder's only journal"},
        {"web_temperature2", nullptr, 1, "No journal for this record in "},
    };
    for (const auto& dumped : cases) {
        QStringList arguments{QStringLiteral("--defaults-file"), m_optionFile,
                              QStringLiteral("--journal"),       m_dir->filePath(QStringLiteral("journal")),
                              QStringLiteral("--host"),          QStringLiteral("vorlane-hang.invalid"),
                              QStringLiteral("--table"),         QString::fromLatin1(dumped.table),
                              QStringLiteral("--journal-dump")};
        if (dumped.user != nullptr)
            arguments << QStringLiteral("--user") << QString::fromLatin1(dumped.user);
        QProcess dump;
        dump.start(QStringLiteral(VORLANE_LOGGER_PATH), arguments);
        QVERIFY(dump.waitForFinished(10000));
        const QString out = QString::fromUtf8(dump.readAllStandardOutput() + dump.readAllStandardError());
        QCOMPARE(dump.exitCode(), dumped.code);
        QVERIFY2(out.startsWith(QString::fromLatin1(dumped.says)), qPrintable(out));
        if (dumped.code == 0) {
            QVERIFY2(out.contains(QStringLiteral(": 1 waiting, 0 held, 0 set aside")), qPrintable(out));
            QCOMPARE(out.count(QStringLiteral("\nwaiting ")), 1);
            // Its text exactly as the table would take it.
            QVERIFY2(out.contains(QStringLiteral("  21,5  for vorlane-hang.invalid")), qPrintable(out));
        }
    }
}

void LoggerHealthTest::servesItsStateForPrometheus()
{
    const int port = FreeLoopbackPort();
    m_sim = std::make_unique<SimProcess>(
        QStringList{"--link", m_link, "--temperature", "21.5", "--th", "30", "--tl", "25.5"});
    const qint64 started = QDateTime::currentSecsSinceEpoch();
    StartLogger({QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY(WaitForOutput(QStringLiteral("Close"), 10000));
    QTRY_COMPARE_WITH_TIMEOUT(StoredRows(), 1, 5000);

    const Metrics metrics = Scrape(port);
    // The text format (0.0.4), which Prometheus reads from any text/plain page.
    QVERIFY2(metrics.contentType.startsWith(QStringLiteral("text/plain")), qPrintable(metrics.contentType));
    const auto value = [&metrics](const char* name, const char* result = nullptr) {
        return metrics.Value(name, result);
    };
    // The device's values, and the one the table holds.
    QCOMPARE(value("vorlane_temperature_celsius"), std::optional(21.5));
    QCOMPARE(RunAsTestUser(QStringLiteral("SELECT temperature FROM web_temperature1")),
             QStringLiteral("21,5"));
    QCOMPARE(value("vorlane_thermostat_high_celsius"), std::optional(30.0));
    QCOMPARE(value("vorlane_thermostat_low_celsius"), std::optional(25.5));
    QCOMPARE(value("vorlane_device_up"), std::optional(1.0));
    // The server the option file names, as the connection reached it.
    const QByteArray server = "127.0.0.1:" + qgetenv("MYSQL_TCP_PORT");
    QCOMPARE(metrics.Value("vorlane_database_up", nullptr, server.constData()), std::optional(1.0));
    QCOMPARE(value("vorlane_journal_waiting"), std::optional(0.0));
    QCOMPARE(value("vorlane_cycles_total", "stored"), std::optional(1.0));
    QCOMPARE(value("vorlane_cycles_total", "failed"), std::optional(0.0));
    QCOMPARE(value("vorlane_cycles_total", "skipped"), std::optional(0.0));
    QVERIFY(value("vorlane_polls_total", "ok").value_or(0) >= 1);
    QCOMPARE(value("vorlane_polls_total", "error"), std::optional(0.0));
    // There from the start, for the alerting rules.
    QCOMPARE(value("vorlane_interval_seconds"), std::optional(10.0));
    QCOMPARE(metrics.Value("vorlane_restored_total", nullptr, ""), std::optional(0.0));
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const char* stamp : {"vorlane_last_reading_timestamp_seconds",
                              "vorlane_last_stored_timestamp_seconds", "vorlane_start_time_seconds"}) {
        const double at = value(stamp).value_or(0);
        QVERIFY2(at >= static_cast<double>(started) - 1 && at <= static_cast<double>(now) + 1, stamp);
    }

    // Clients that connect and say nothing do not hold a scrape back (one
    // thread used to leave it waiting half a minute).
    std::vector<int> idle;
    const auto closing = qScopeGuard([&idle] {
        for (const int connection : idle)
            ::close(connection);
    });
    sockaddr_in metricsAddress{};
    metricsAddress.sin_family = AF_INET;
    metricsAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    metricsAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    for (int i = 0; i < 32; ++i) {
        idle.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        QVERIFY(::connect(idle.back(), reinterpret_cast<const sockaddr*>(&metricsAddress),
                          sizeof metricsAddress) == 0);
    }
    QElapsedTimer scraping;
    scraping.start();
    QCOMPARE(Scrape(port).Value("vorlane_device_up"), std::optional(1.0));
    QVERIFY2(scraping.elapsed() < 8000, qPrintable(QString::number(scraping.elapsed())));

    // A malformed request line: refused, its text in no header of the answer.
    const QByteArray answer =
        RawExchange(port, "GET /a b HTTP/1.1\r\nSet-Cookie: injected=1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY2(answer.startsWith("HTTP/1.1 400 Bad Request\r\n"), answer.constData());
    QVERIFY2(!answer.contains("injected"), answer.constData());
    QVERIFY2(answer.contains("\r\nX-Content-Type-Options: nosniff\r\n"), answer.constData());
    // A scrape that says it carries a body is refused, not served.
    const QByteArray body =
        RawExchange(port, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n");
    QVERIFY2(body.startsWith("HTTP/1.1 400 Bad Request\r\n"), body.constData());
}

void LoggerHealthTest::aMetricsAddressInUseIsAConfigurationError()
{
    // Another instance, say, holds the address.
    const int port = FreeLoopbackPort();
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool listening = ::bind(other, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) == 0 &&
                           ::listen(other, 1) == 0;
    const auto closing = qScopeGuard([other] { ::close(other); });
    QVERIFY(listening);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link});
    StartLogger({QStringLiteral("--metrics"), address});
    QVERIFY(m_logger.waitForFinished(10000));
    QCOMPARE(m_logger.exitCode(), 2);
    QVERIFY2(Output().contains(
                 QStringLiteral("metrics: cannot listen on %1: another program uses that address; give "
                                "each logger its own metrics address")
                     .arg(address)),
             qPrintable(Output()));
}

void LoggerHealthTest::aSilentThermometerLeavesTheBacklogCounted()
{
    // Two readings wait while the server is away; then the thermometer
    // falls silent and the cycles have nothing of their own to keep.
    QVERIFY(ControlTestServer(QStringLiteral("halt")));
    const int port = FreeLoopbackPort();
    m_sim = std::make_unique<SimProcess>(QStringList{"--link", m_link, "--temperature", "21.5"});
    StartLogger({QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QTRY_COMPARE_WITH_TIMEOUT(Waiting(), 2, 20000);
    ::kill(static_cast<pid_t>(m_sim->Pid()), SIGSTOP);
    const auto skipped = [this, port] {
        return Scrape(port).Value("vorlane_cycles_total", "skipped").value_or(0);
    };
    QTRY_VERIFY_WITH_TIMEOUT(skipped() >= 1, 20000);
    // The last reading may still have been fresh for the cycle after the
    // freeze: what the journal holds is the figure.
    QVERIFY(Waiting() >= 2);
    QCOMPARE(Scrape(port).Value("vorlane_journal_waiting"), std::optional(static_cast<double>(Waiting())));
    ::kill(static_cast<pid_t>(m_sim->Pid()), SIGCONT);
    QVERIFY(ControlTestServer(QStringLiteral("resume")));
}

QTEST_GUILESS_MAIN(LoggerHealthTest)
#include "LoggerHealthTest.moc"

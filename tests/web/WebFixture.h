#pragma once

// What the web tests share: the read-only login, vorlane-web as a process,
// and the record they read.

#include "HttpClient.h"
#include "SecondServer.h"
#include "TestDatabase.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

inline const QString kUser = QStringLiteral("vorlane_web");
inline const QString kZone = QStringLiteral("Europe/Paris");

// The read-only user the guide gives, and its option file.
class ReadOnlyLogin {
public:
    ReadOnlyLogin()
    {
        const QString password = qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD");
        (void)RunAsServerRoot(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'127.0.0.1' IDENTIFIED BY '%2'; "
                                             "GRANT SELECT ON vorlane.* TO '%1'@'127.0.0.1'")
                                  .arg(kUser, password));
        QFile file(m_folder.filePath(QStringLiteral("web.cnf")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[client]\npassword=" + password.toUtf8() + "\n");
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    [[nodiscard]] QStringList Options() const
    {
        return {"--host",      "127.0.0.1", "--user",          kUser,
                "--database",  "vorlane",   "--defaults-file", m_folder.filePath(QStringLiteral("web.cnf")),
                "--time-zone", kZone};
    }

private:
    QTemporaryDir m_folder;
};

// A running vorlane-web on a port of its own.
class WebProcess {
public:
    explicit WebProcess(const QStringList& options)
        : m_port(FreeLoopbackPort())
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(VORLANE_WEB_PATH),
                        options + QStringList{"--listen", QStringLiteral("127.0.0.1:%1").arg(m_port)});
        QElapsedTimer waited;
        waited.start();
        while (Request(m_port, "/api/tables").status == 0 && waited.elapsed() < 10000)
            QThread::msleep(50);
    }
    ~WebProcess()
    {
        // Stops within moments of SIGTERM, and says nothing went wrong;
        // once stopped already, nothing more.
        if (m_process.state() == QProcess::NotRunning)
            return;
        EXPECT_TRUE(Stop(5000)) << m_process.readAll().toStdString();
    }
    WebProcess(const WebProcess&) = delete;
    WebProcess& operator=(const WebProcess&) = delete;

    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    [[nodiscard]] HttpReply Get(const QByteArray& path) const { return Request(m_port, path); }
    // SIGTERM; true when it ended well within that time.
    bool Stop(int withinMs)
    {
        const auto pid = static_cast<pid_t>(m_process.processId());
        if (pid <= 0)
            return false; // not running: a pid of 0 would be the whole group
        ::kill(pid, SIGTERM);
        return m_process.waitForFinished(withinMs) && m_process.exitCode() == 0;
    }
    // What it has printed so far.
    [[nodiscard]] QByteArray Output()
    {
        m_process.waitForReadyRead(200);
        return m_process.readAll();
    }

private:
    std::uint16_t m_port;
    QProcess m_process;
};

inline QByteArray HistoryPrints(const QStringList& arguments)
{
    QProcess history;
    history.start(QStringLiteral(VORLANE_HISTORY_PATH), arguments);
    EXPECT_TRUE(history.waitForFinished(10000));
    EXPECT_EQ(history.exitCode(), 0) << history.readAllStandardError().toStdString();
    return history.readAllStandardOutput();
}

// Two days of readings in Paris across the autumn change, five minutes
// apart, with an hour missing, two unreadable rows and a spike; and a
// second thermometer's table.
class Web : public ::testing::Test {
protected:
    // What the record of web_temperature1 calls its thermometer.
    static inline const QString kNamed = QStringLiteral("Chambre \"froide\" <1> ❄");

    static void SetUpTestSuite()
    {
        QString rows;
        const auto add = [&rows](int day, int minute) {
            const double celsius = day == 26 && minute == 720 ? 35.5 : 18.0 + (minute % 120) / 40.0;
            rows += QStringLiteral("%1('2026-10-%2','%3:%4:00','%5')")
                        .arg(rows.isEmpty() ? "" : ",")
                        .arg(day)
                        .arg(minute / 60, 2, 10, QChar(u'0'))
                        .arg(minute % 60, 2, 10, QChar(u'0'))
                        .arg(QString::number(celsius, 'f', 1).replace(u'.', u','));
        };
        // 24 Oct 2026 00:00 to 26 Oct 23:55 by the server's wall clock; the
        // wall hour 02:00-02:55 of 25 Oct comes twice, as the clock reads it.
        for (int day = 24; day <= 26; ++day) {
            for (int minute = 0; minute < 24 * 60; minute += 5) {
                if (day == 26 && minute >= 600 && minute < 660)
                    continue; // an outage
                add(day, minute);
                if (day == 25 && minute == 175) {
                    for (int again = 120; again < 180; again += 5)
                        add(day, again);
                }
            }
        }
        (void)RunAsTestUser(
            QStringLiteral(
                "DROP TABLE IF EXISTS web_temperature1, web_temperature1_thresholds, web_temperature1_names, "
                "cellar; "
                "CREATE TABLE web_temperature1 (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY "
                "KEY,date DATE NOT NULL,"
                "time TIME NOT NULL,temperature varchar(20) collate latin1_general_ci NOT NULL) "
                "ENGINE = MYISAM "
                "DEFAULT CHARSET=latin1 COLLATE=latin1_general_ci; "
                "INSERT INTO web_temperature1(date,time,temperature) VALUES %1; "
                "INSERT INTO web_temperature1(date,time,temperature) VALUES "
                "('2026-10-25','12:01:00','capteur HS'),"
                "('2026-10-26','12:01:00',''); "
                "CREATE TABLE cellar LIKE web_temperature1; "
                "INSERT INTO cellar(date,time,temperature) VALUES ('2026-10-25','09:00:00','8,5'); "
                // The thermostat's: set long before, then changed at noon on the 25th.
                "CREATE TABLE web_temperature1_thresholds (ID INT(10) NOT NULL AUTO_INCREMENT "
                "PRIMARY KEY, date DATE NOT NULL, time TIME NOT NULL, th DECIMAL(4,1) NOT NULL, "
                "tl DECIMAL(4,1) NOT NULL); "
                "INSERT INTO web_temperature1_thresholds(date,time,th,tl) VALUES "
                "('2026-10-01','08:00:00',30,10),('2026-10-25','12:00:00',20.5,18.5); "
                // Named, then named again: quotes, markup and a snowflake.
                "CREATE TABLE web_temperature1_names (ID INT(10) NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                "date DATE NOT NULL, time TIME NOT NULL, name VARCHAR(80) NOT NULL, place VARCHAR(80) NULL) "
                "DEFAULT CHARSET=utf8mb4; "
                "INSERT INTO web_temperature1_names(date,time,name,place) VALUES "
                "('2026-10-01','08:00:00','Chambre 1',NULL),"
                "('2026-10-02','08:00:00',CONVERT(X'%2' USING utf8mb4),'Cuisine, sous-sol')")
                .arg(rows, QString::fromLatin1(kNamed.toUtf8().toHex())));
    }

    ReadOnlyLogin m_login;
};

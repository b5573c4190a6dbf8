#pragma once

#include "JournalDestinationOf.h"
#include "LoggingCycle.h"
#include "TcpRelay.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

// What the replay tests share: the activity list as lines, and a cycle
// with a journal on the suite's server.
class Lines : public IActivityList {
public:
    QStringList lines;
    void Append(const QString& line) override { lines << line; }
};

inline QDateTime At(const char* when)
{
    return QDateTime::fromString(QString::fromLatin1(when), Qt::ISODate);
}

// Cycles with a journal against the private server, directly or through a
// relay on 127.0.0.2 that can lose the answer to an INSERT.
class Replay : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)RunAsTestUser(QStringLiteral("DROP TABLE IF EXISTS web_temperature1"));
        (void)RunAsTestUser(QString::fromUtf8(kCreateTableStatement));
        cycle.SetJournalDirectory(folder.path());
    }

    static ConnectionParams Server(const char* host = "127.0.0.1")
    {
        return {QString::fromLatin1(host), QStringLiteral("vorlane"),
                qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"), QStringLiteral("vorlane")};
    }
    static std::uint16_t Port()
    {
        return static_cast<std::uint16_t>(qEnvironmentVariableIntValue("MYSQL_TCP_PORT"));
    }

    Journal JournalFor(const char* host = "127.0.0.1")
    {
        return Journal(folder.path(), JournalDestinationOf(Server(host)));
    }
    void Wait(const char* host, std::initializer_list<std::pair<const char*, const char*>> readings)
    {
        Journal journal = JournalFor(host);
        for (const auto& [when, text] : readings)
            ASSERT_TRUE(journal.Keep({At(when), QString::fromUtf8(text)}).number);
    }
    std::size_t Waiting(const char* host = "127.0.0.1") { return JournalFor(host).Load()->waiting.size(); }
    // "date time temperature" of every row, in the order stored.
    static QStringList Rows()
    {
        return RunAsTestUser(
                   QStringLiteral("SELECT date, time, temperature FROM web_temperature1 ORDER BY ID"))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    static int RowsAt(const char* date, const char* time)
    {
        return RunAsTestUser(
                   QStringLiteral("SELECT COUNT(*) FROM web_temperature1 WHERE date='%1' AND time='%2'")
                       .arg(QString::fromLatin1(date), QString::fromLatin1(time)))
            .toInt();
    }

    // A cycle as a process of its own through 127.0.0.2, killed once its
    // first INSERT has gone out and while the server's answer is held.
    void KillCycleWhileItsAnswerIsHeld(const char* temperature)
    {
        TcpRelay relay(Port(), TcpRelay::Mode::HoldAnswer);
        QProcess program;
        program.start(QStringLiteral(VORLANE_CYCLE_ONCE),
                      {folder.path(), QStringLiteral("127.0.0.2"), QString::fromUtf8(temperature)});
        ASSERT_TRUE(program.waitForStarted());
        for (int i = 0; i < 500 && !relay.CutIn(); ++i)
            QThread::msleep(10);
        ASSERT_TRUE(relay.CutIn());
        program.kill();
        program.waitForFinished();
        relay.Release();
    }

    QTemporaryDir folder;
    Lines list;
    LoggingCycle cycle{list};
};

#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// What the logger knows of its thermometer and its record at one moment:
// what systemd's status line, the metrics page and the alerts are made of.
struct LoggerSnapshot {
    QString table;
    // The database server in use, as the host setting names it.
    QString server;
    QString port;
    // The last good reading: its value, its text as it is stored, and when.
    std::optional<double> celsius;
    QString text;
    QDateTime readAt;
    // The thermostat's thresholds as last read or written.
    std::optional<double> th;
    std::optional<double> tl;
    // The last good reply is recent enough for its reading to be stored,
    // and for how much longer it stays so without another.
    bool deviceUp = false;
    std::chrono::milliseconds upFor{0};
    // Whether the last cycle reached the server; none before the first.
    std::optional<bool> databaseUp;
    int waiting = 0; // readings in the journal, as the last cycle left it
    int held = 0;    // stored readings the journal holds, the same
    // Readings the journal could not keep, held in memory, and why it
    // cannot be written (empty while it can), as the last cycle left them.
    int memoryOnly = 0;
    QString journalFailure;
    // Servers of the list the last cycle passed over for lacking the last
    // write made since the record left them.
    QStringList leftBehind;
    QDateTime lastStored;
    // Alarms not closed, and of them those nobody has acknowledged.
    int openAlarms = 0;
    int unacknowledgedAlarms = 0;
    // The newest checkpoint of the seal the server took (0: none yet).
    std::int64_t sealPlace = 0;
    // What is wrong now, in one line; empty when nothing is.
    QString trouble;
};

// The text with every control character and line separator made a space.
// A server's error text may hold line breaks (a trigger's MESSAGE_TEXT can
// say anything); in a notification to systemd each line is an assignment
// of its own, and in the system journal a line is one event.
[[nodiscard]] QString OneLine(QString text);

// The snapshot in one line for `systemctl status`: what is wrong first,
// then the last reading, the readings waiting and the last stored row. It
// holds no control character, whatever the server's messages hold.
[[nodiscard]] QString StatusLine(const LoggerSnapshot& snapshot);

#pragma once

#include "Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// A temperature taken for the record: the client's clock when it was taken
// and the text exactly as it goes into the table; and where it was taken
// on the time since boot (see Clock::SinceBoot), at the middle of the
// wall-clock second it is dated by, so the second its age gives is that one
// however the server's answer rounds. No boot: its age is not known there.
struct Reading {
    QDateTime taken;
    QString temperature;
    QByteArray boot = {};
    std::int64_t bootMs = 0;

    // A reading taken now, by the clock given.
    [[nodiscard]] static Reading TakenNow(const Clock& clock, const QString& temperature);
};

// A reading in the journal: waiting for the server, or stored and held.
struct JournalEntry {
    std::int64_t number = 0;
    QString date; // yyyy-MM-dd, the client's date when taken
    QString time; // HH:mm:ss
    QString temperature;
    // An INSERT for it went out and its answer never came back: the row may
    // be in the table, and if so its ID is above this one. Once set, only a
    // statement that cannot store it twice may settle it.
    std::optional<std::uint64_t> sentAfterId;
    // When that INSERT went out (seconds since the epoch) and the server's
    // number for the connection it went on.
    std::optional<std::int64_t> sentUtc;
    std::optional<std::uint64_t> sentOnThread;
    // The same instant on the time since boot (see Reading): within that
    // boot how long ago it went is counted there.
    QByteArray sentBoot;
    std::optional<std::int64_t> sentBootMs;
    // The date and time it went out with, fixed when it was first marked for
    // sending: a resend and a settlement see the same values. Empty where
    // the server's clock chose them (CURDATE(), CURTIME()).
    QByteArray sentDate;
    QByteArray sentTime;
    // Where the server's clock chose them: that clock as the bound was read
    // just before the mark (yyyy-MM-dd HH:mm:ss). The statement's CURDATE()
    // and CURTIME() lie a moment after it, so only a row dated near it can
    // be this reading's.
    QByteArray sentServerClock;
    // When the server it went to had started (its clock less its uptime, in
    // seconds since the epoch): the same server, not started again since,
    // still knows the connection's number.
    std::optional<std::int64_t> sentServerStart;
    // The instant it was taken, as seconds since the epoch (UTC); none for a
    // reading taken in from a journal that did not write instants.
    std::optional<std::int64_t> takenUtc;
    // Where it was taken on the time since boot (see Reading): within that
    // boot its age is counted there, whatever the wall clock did since.
    QByteArray takenBoot;
    std::optional<std::int64_t> takenBootMs;
    // The servers of the list it was taken for ("a:3306,b:3306", in order):
    // it is stored on one of them only. Empty for a reading taken in from a
    // journal that did not name them, which any list may store.
    QString servers;
    // Stored, and held for a while after the server's answer (see
    // Journal::SetHold), in case that server loses it or is replaced: the
    // server that holds it (as its list names it) and when that server had
    // started (0: it could not say). Its values as stored are sentDate and
    // sentTime, or sentServerClock where the server's clock chose them.
    // Empty while the reading waits.
    QString heldOn;
    std::int64_t heldServerStart = 0;

    [[nodiscard]] bool Held() const { return !heldOn.isEmpty(); }
    // The date and time it went out with ("yyyy-MM-dd HH:mm:ss"), given or
    // the server's clock's.
    [[nodiscard]] QByteArray StoredAs() const
    {
        return sentDate.isEmpty() ? sentServerClock : sentDate + ' ' + sentTime;
    }

    // The reading as it waits, taken for those servers, not numbered yet.
    [[nodiscard]] static JournalEntry Waiting(const Reading& reading, const QString& servers);
};

// Where the record's writes went, for a list of servers: the server the
// last reading was stored on, when, and the position the server gave that
// write in its replication stream (a GTID, "0-2-57"; empty when it gave
// none); and the servers the record left for another, each with when.
// A server left holds the record again only once it holds that write.
struct WriteHistory {
    QString lastServer;
    std::int64_t lastUtc = 0;
    QByteArray lastGtid;
    std::map<QString, std::int64_t> left;

    [[nodiscard]] bool Empty() const { return lastServer.isEmpty() && left.empty(); }
};

struct JournalContents {
    // In the order kept (by number), which is the order taken unless the
    // client's clock stepped back; the delivery sorts them as they go out.
    std::vector<JournalEntry> waiting;
    std::vector<JournalEntry> held; // stored, within the hold; in the order kept
    std::int64_t lastNumber = 0;
    WriteHistory history;
};

// Whether two lists of servers as a reading keeps them share one; a reading
// that names none shares every list.
[[nodiscard]] bool SharesAServer(const QString& servers, const QString& others);

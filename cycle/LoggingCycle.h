#pragma once

#include "ActivityList.h"
#include "CycleOutcome.h"
#include "Journal.h"
#include "JournalEntry.h"
#include "ReadingDelivery.h"
#include "RecordTable.h"
#include "SealKey.h"
#include "ServerCancel.h"
#include "ServerConnection.h"
#include "ServerList.h"
#include "ServerProbe.h"
#include "ServerSession.h"
#include "StatementRunner.h"
#include "ThermometerName.h"
#include "ThresholdRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// One logging cycle: connect, (create the table,) insert the temperature,
// list the newest row, disconnect. Every outcome goes to the activity list.
// With a journal folder the reading is kept on disk while the connection is
// set up, before the cycle waits on the server, and readings an earlier
// cycle could not store are inserted first, each with the server's date and
// time of the moment it was taken.
class LoggingCycle {
public:
    explicit LoggingCycle(IActivityList& list);

    // An empty folder: no journal, every reading goes to the server or is lost.
    void SetJournalDirectory(const QString& directory) { m_journalDirectory = directory; }
    void SetCancel(ServerCancel* cancel) { m_cancel = cancel; }
    // Where readings the journal cannot keep wait (see MemoryReadings); it
    // must outlive the cycle.
    void SetMemory(MemoryReadings* memory) { m_memory = memory; }
    // How long a stored reading stays in the journal, to be stored again
    // where the server loses it (see Journal::SetHold); none turns it off.
    void SetHold(std::chrono::seconds hold) { m_hold = hold; }
    // The thermostat's thresholds, recorded beside the readings where the
    // server's newest row differs; knownOn names the server (as the list
    // names it, empty without a list) known to hold them already, which is
    // not asked.
    void SetThresholds(std::optional<Thresholds> thresholds, std::optional<QString> knownOn = {})
    {
        m_thresholds = std::move(thresholds);
        m_thresholdsKnownOn = std::move(knownOn);
    }

    // The thermometer's name, recorded beside the readings where the
    // server's newest row differs; namedOn names the server (as the list
    // names it, empty without a list) known to hold it already, and is set
    // to the one that does when the cycle made sure. It must outlive the
    // cycle. No name: none is recorded, and the record keeps its last.
    void SetName(std::optional<ThermometerName> name, std::optional<QString>* namedOn)
    {
        m_name = std::move(name);
        m_namedOn = namedOn;
    }

    // The writer's seal key: each cycle seals what it stored (see
    // RecordSeal), and author names who records (the program, the system
    // user and host) in the audit trail. No key: nothing is sealed.
    void SetSeal(std::shared_ptr<const SealKey> key, const QString& author)
    {
        m_sealKey = std::move(key);
        m_sealAuthor = author;
    }

    // Stores the reading; with notTaken set there is none, and the cycle
    // lists why, then replays and lists the newest row as usual. With a
    // list of servers, the first that can take the record is used, the
    // last cycle's first: asked again only if its writes did not go through.
    CycleOutcome Run(const ConnectionParams& params, const Reading& reading, bool createTable,
                     const QString& notTaken = {}, const LastServer& last = {});
    // A reading taken now.
    CycleOutcome Run(const ConnectionParams& params, const QString& temperatureText, bool createTable);

private:
    // What one cycle carries from server to server down the list.
    struct Walk {
        const ConnectionParams& params;
        const Reading& reading;
        bool createTable;
        const LastServer& last;
        ReadingDelivery& delivery;
        CycleOutcome& outcome;
        bool kept = false;
        // Why each server tried was passed over.
        QStringList reasons = {};
        void Keep(const std::function<void()>& beforeFlush);
    };
    // Tries one server of the list (or the one given, without a list);
    // false when the cycle must try no other.
    bool TryServer(Walk& walk, const ServerAddress* server);
    // Starts the connection, keeping the cycle's reading first or while it
    // starts; false when the cycle was cancelled.
    bool StartConnecting(Walk& walk, ServerSession& session, const ConnectionParams& at) const;
    // What the server of the list is asked once connected: whether it takes
    // writes, and what the table needs there. Why it is passed over, if it is.
    QString Ask(Walk& walk, ServerSession& session, const QString& name, bool listed,
                std::optional<ServerState>& state);
    // Takes the record to the server connected, the reading and the
    // thresholds; lists it as passed over when it refused every write.
    void Use(Walk& walk, ServerSession& session, const QString& name, bool listed,
             const std::optional<ServerState>& state);
    void Fail(CycleOutcome& outcome, const QString& error);
    // Lists a server of the list that cannot take the record, with why.
    void PassOver(Walk& walk, const QString& name, const QString& why);
    // The name on this server (as the list names it), once per server.
    // True when it inserted the name's row.
    bool RecordNameOn(ServerSession& session, const QString& server, bool replicated);
    // Seals what the cycle stored on this server, with the thresholds row
    // it inserted, if any, in the audit trail.
    // What the cycle inserted beside the readings (thresholds, a name)
    // goes into the audit trail with who recorded it.
    struct Inserted {
        bool thresholds = false;
        bool name = false;
    };
    void Seal(Walk& walk, ServerSession& session, bool replicated, Inserted inserted);
    [[nodiscard]] bool Cancelled() const;
    // Whether the server took the cycle's writes, or refused them outright
    // (it takes none now), leaving nothing in doubt.
    enum class Writes { Taken, Refused };
    Writes Deliver(ReadingDelivery& delivery, const Reading& reading, bool createTable,
                   const std::optional<ServerState>& state, CycleOutcome& outcome);

    IActivityList& m_list;
    StatementRunner m_runner;
    QString m_journalDirectory;
    // The table of the cycle that runs.
    QString m_table = kRecordTable;
    ServerCancel* m_cancel = nullptr;
    MemoryReadings* m_memory = nullptr;
    std::chrono::seconds m_hold = Journal::kDefaultHold;
    std::optional<Thresholds> m_thresholds;
    std::optional<QString> m_thresholdsKnownOn;
    std::optional<ThermometerName> m_name;
    std::optional<QString>* m_namedOn = nullptr;
    std::shared_ptr<const SealKey> m_sealKey;
    QString m_sealAuthor;
};

#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>

// How a logging cycle ended, beside the lines it listed: what a front needs
// to tell whether the record is being kept.
struct CycleOutcome {
    // What became of the reading the cycle was started for.
    enum class Own {
        Stored,   // the server has it
        Kept,     // not stored now; waits in the journal for a later cycle
        Lost,     // not stored, and no journal could keep it
        NotTaken, // there was no reading to store (stale, or impossible)
    };

    bool serverReached = false;
    Own own = Own::NotTaken;
    // The reading the cycle was started for, as stored, and when it was
    // taken; none when it had none.
    QString temperature;
    QDateTime taken;
    // The table exists: this cycle created it, or was not asked to.
    bool tableReady = false;
    int replayed = 0; // waiting readings stored by this cycle
    // Of those, readings the server had lost after taking them, stored
    // again on it; and held readings it lacks before the newest it holds
    // (rows deleted, say), let go.
    int restored = 0;
    int heldMissing = 0;
    // The server they were looked for on, as the journal names it.
    QString restoredOn;
    int held = 0;     // stored readings the journal holds afterwards
    int setAside = 0; // waiting readings the server will never take
    int waiting = 0;  // readings still waiting in the journal afterwards
    // Readings the journal could not keep, held in memory afterwards, and
    // why the journal cannot be written ("No space left on device"); the
    // reason is given also where the server stored them at once.
    int memoryOnly = 0;
    QString journalFailure;
    // Why the server was not reached or refused the reading; empty when
    // neither happened.
    QString error;
    // The table needs repairing, in the words the operator is told
    // ("the table web_temperature1 needs REPAIR TABLE (the server says:
    // ...)"); empty while it does not.
    QString tableDamage;
    // Why the cycle had no reading of its own to store.
    QString notTaken;
    // With a list of servers: the one the cycle used, as the list names it
    // (empty when none could take the record), and those passed over before
    // it, each with why.
    QString server;
    // The server reached, as its connection names it, list or not (see
    // ServerSession::Address).
    QString address;
    QStringList passedOver;
    // Of those, servers the record left that lack the last write since.
    QStringList leftBehind;
    // The server used was asked whether it takes the record (its state
    // probed), not only trusted for having taken the last cycle's.
    bool probed = false;
    // A record table the server's cluster does not replicate: the
    // statement that converts it; empty when there is none.
    QString conversion;
    // The server used holds the thresholds given as its newest row.
    bool thresholdsRecorded = false;
    // The record's seal after the cycle: the readings and events sealed by
    // it, the newest checkpoint the server holds (place 0: none yet), and
    // why sealing failed (empty when it did not, or no key seals).
    int sealed = 0;
    std::int64_t sealPlace = 0;
    QByteArray sealHash;
    QString sealError;

    [[nodiscard]] bool OwnStored() const { return own == Own::Stored; }
};

Q_DECLARE_METATYPE(CycleOutcome)

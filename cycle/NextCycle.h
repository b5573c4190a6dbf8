#pragma once

#include <QString>

// What a cycle that stops leaves to the next one, as the activity list and
// the logger's lines tell it after the reason: one wording for every stop.
enum class Waits {
    Reading,        // the cycle's own reading, kept
    Readings,       // every reading waiting
    InDoubt,        // readings whose answer was lost, not settled yet
    OneSentInDoubt, // the reading just sent, its answer lost
    SentInDoubt,    // the readings just sent, their answer lost
    StoredToSettle, // readings the server took, their marks not written
};

// "why; the readings wait for the next cycle", and so on.
[[nodiscard]] QString ForNextCycle(const QString& why, Waits what);

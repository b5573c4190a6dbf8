#pragma once

#include "AlarmTable.h"
#include "ServerConnection.h"

#include <QString>

#include <cstdint>

// Acknowledgements made on the page, stored through a login of their own
// whose user may only add rows to the alarms tables: reading stays with
// the read-only one. One connection per acknowledgement, made on the
// caller's thread; they are rare.
class AlarmAcknowledger {
public:
    explicit AlarmAcknowledger(ConnectionParams params);

    struct Outcome {
        AcknowledgeOutcome outcome = AcknowledgeOutcome::Failed;
        // The server's reason, where it failed.
        QString error = {};
    };
    // by: the operator signed in; address: where they signed in from.
    [[nodiscard]] Outcome Acknowledge(const QString& table, std::int64_t alarm, const QString& by,
                                      const QString& comment, const QString& address) const;

private:
    ConnectionParams m_params;
};

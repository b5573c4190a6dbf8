/*
 * Stores one acknowledgement per call: it opens a session of its own, fills an AlarmEvent with
 * who, why and from where, hands it to the storing function and passes the outcome back.
 */
#include "AlarmAcknowledger.h"

#include "ServerSession.h"
#include "WhoRuns.h"
#include "WritableServer.h"

AlarmAcknowledger::AlarmAcknowledger(ConnectionParams params)
    : m_params(std::move(params))
{
}

AlarmAcknowledger::Outcome AlarmAcknowledger::Acknowledge(const QString& table, std::int64_t alarm,
                                                          const QString& by, const QString& comment,
                                                          const QString& address) const
{
    ServerSession session;
    QString reached;
    QString error;
    if (!ConnectForWrites(session, m_params, {}, reached, error))
        return {AcknowledgeOutcome::Failed, error};
    AlarmEvent acknowledgement{alarm, AlarmKind::High, AlarmStep::Acknowledged};
    acknowledgement.by = by;
    acknowledgement.comment = comment;
    // The web server's own account, and the address the operator came from.
    acknowledgement.systemUser = SystemUserName();
    acknowledgement.host = address;
    // The leading :: picks the free function: inside the class the bare name finds this member,
    // which takes other arguments.
    const AcknowledgeOutcome outcome = ::Acknowledge(session, table, acknowledgement);
    return {outcome, outcome == AcknowledgeOutcome::Failed ? session.ErrorText() : QString()};
}

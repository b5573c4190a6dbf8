// Every way a cycle stores nothing leaves its reason in the outcome: the
// server's own error, or the journal's, never a caption of the list.

#include "ReplayFixture.h"

#include <QScopeGuard>

#include <functional>

namespace {

struct Case {
    const char* name;
    // Runs the cycle that stores nothing; the reason must contain this.
    std::function<CycleOutcome(LoggingCycle&)> run;
    const char* reason;
};

} // namespace

// All cases share the fixture's one cycle and journal, so their order matters: the lost INSERT
// leaves a reading in doubt, and the case after it needs that reading still unsettled when the
// server cannot be reached.
TEST_F(Replay, EveryCycleThatStoresNothingSaysWhy)
{
    const std::vector<Case> cases = {
        {"no server",
         [](LoggingCycle& cycle) { return cycle.Run(Server("127.0.0.2"), QStringLiteral("21"), false); },
         "Can't connect"},
        {"the INSERT lost on the way",
         [](LoggingCycle& cycle) {
             TcpRelay relay(Port(), TcpRelay::Mode::DropStatement);
             return cycle.Run(Server("127.0.0.2"), QStringLiteral("21"), false);
         },
         "the reading sent is in doubt"},
        {"in doubt, and the server away again",
         [](LoggingCycle& cycle) { return cycle.Run(Server("127.0.0.2"), QStringLiteral("21"), false); },
         "Can't connect"},
        {"a value the table refuses",
         [](LoggingCycle& cycle) { return cycle.Run(Server(), QString(30, u'9'), false); }, "Data too long"},
        {"a server turned read-only",
         [](LoggingCycle& cycle) {
             (void)RunAsServerRoot(QStringLiteral("SET GLOBAL read_only = 1"));
             // read_only is global to the server and would outlast this test. The guard lifts it
             // after the cycle has returned its outcome, so later tests can write again.
             const auto writable =
                 qScopeGuard([] { (void)RunAsServerRoot(QStringLiteral("SET GLOBAL read_only = 0")); });
             return cycle.Run(Server(), QStringLiteral("21"), false);
         },
         "--read-only"},
    };
    for (const Case& c : cases) {
        list.lines.clear();
        const CycleOutcome outcome = c.run(cycle);
        EXPECT_FALSE(outcome.OwnStored()) << c.name;
        // Only a fragment is compared, since the full message carries details such as the host.
        EXPECT_TRUE(outcome.error.contains(QString::fromLatin1(c.reason)))
            << c.name << ": " << outcome.error.toStdString();
        for (const char* caption : {"Close", "Server is connected"})
            EXPECT_NE(outcome.error, QString::fromLatin1(caption)) << c.name;
        // A cycle that stored nothing may fill one of these two fields or neither, but not both.
        EXPECT_TRUE(outcome.server.isEmpty() || outcome.passedOver.isEmpty()) << c.name;
    }
}

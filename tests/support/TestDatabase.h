#pragma once

class QProcess;

#include <QString>

// One statement on the suite's private server as the test user, through the
// mariadb command-line client; returns what it printed, without headings.
[[nodiscard]] QString RunAsTestUser(const QString& statement);
// The same as the server's root, over its socket: for what the test user
// may not do (triggers, locks for other sessions).
[[nodiscard]] QString RunAsServerRoot(const QString& statement);
// The same, left running in client: for a session that holds a lock.
void StartAsServerRoot(QProcess& client, const QString& statement);

[[nodiscard]] int StoredRows();

// Stops the private server keeping its data ("halt"), or starts it again
// ("resume").
[[nodiscard]] bool ControlTestServer(const QString& command);

// Stops the private server and starts it again on its data, taking up the
// environment as it is now (TZ, VORLANE_SANDBOX_TIME_ZONE).
[[nodiscard]] bool RestartTestServer();

// The private server's process, 0 when it is not running.
[[nodiscard]] qint64 TestServerPid();

// Freezes the private server (SIGSTOP) so it accepts connections and never
// answers, or lets it go on (SIGCONT).
[[nodiscard]] bool StallTestServer(bool stalled);

// Connections from a client to the private server that are established now
// (a client waiting on the frozen server counts).
[[nodiscard]] int ClientsConnectedToTestServer();

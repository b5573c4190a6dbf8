#pragma once

#include <QString>

// Who is at work, for the audit trail: the program, the system user it
// runs as and the host ("vorlane-logger, user vorlane on host cellar").
[[nodiscard]] QString WhoRuns(const QString& program);

// The system user this process runs as, by its number.
[[nodiscard]] QString SystemUserName();

#pragma once

#include <QString>

// vorlane-web --users FILE --add-user NAME / --remove-user NAME: the users
// file changed in one step, a password never on the command line. The
// status to exit with; what happened, or why not, said on standard error.
[[nodiscard]] int AddUser(const QString& file, const QString& name);
[[nodiscard]] int RemoveUser(const QString& file, const QString& name);

#pragma once

#include <QString>

// What an error number says of the statement that failed.
// The server's refusal, which it answered, rather than the client's failure
// (a connection lost on the way): certainly not carried out.
[[nodiscard]] bool ServerRefused(unsigned int error);
// Refused for a value it holds (too long, out of range, not of the column's
// kind): sent again, it would be refused again.
[[nodiscard]] bool ValueRefused(unsigned int error);
// Refused because the server takes no writes now: turned read-only, or a
// Galera node not ready for them.
[[nodiscard]] bool NoWritesTaken(unsigned int error);
// Ended at a time limit (or a lock wait time-out): it did not run to its
// end, and runs no more.
[[nodiscard]] bool EndedAtTimeLimit(unsigned int error);
// The table (or a table the statement names) does not exist.
[[nodiscard]] bool NoSuchTable(unsigned int error);
// The server says the table needs repairing: marked as crashed, a key file
// it cannot use, or a duplicate on the primary key of an INSERT that gives
// none (the counter behind the rows: a MyISAM table a full disk or a crash
// left half written). text is the server's message.
[[nodiscard]] bool TableNeedsRepair(unsigned int error, const QString& text);
// The user may not read a table the statement names.
[[nodiscard]] bool TableAccessDenied(unsigned int error);

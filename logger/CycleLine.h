#pragma once

#include "CycleOutcome.h"

#include <QString>

// A logging cycle in one line for the system journal:
//   stored 21,5 °C at 2026-12-16 10:05:00; 0 waiting
//   not stored: Can't connect to server on '127.0.0.1' (111); 3 waiting
// with the waiting readings stored or set aside by the cycle when there
// were any.
[[nodiscard]] QString CycleLine(const CycleOutcome& outcome);

// What memory holds of readings the journal could not keep, and why:
//   3 readings kept in memory only: the journal cannot be written: No space left on device
// Without readings held, only why.
[[nodiscard]] QString MemoryOnlyText(int count, const QString& why);

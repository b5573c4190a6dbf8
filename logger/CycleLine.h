#pragma once

#include "CycleOutcome.h"

#include <QString>

// A logging cycle in one line for the system journal:
//   stored 21,5 °C at 2026-12-16 10:05:00; 0 waiting
//   not stored: Can't connect to server on '127.0.0.1' (111); 3 waiting
// with the waiting readings stored or set aside by the cycle when there
// were any. lastHeading is the cycle's last listed outcome, for a reading
// that was not stored without a server error to say why.
[[nodiscard]] QString CycleLine(const CycleOutcome& outcome, const QString& lastHeading);

// Collects a cycle's activity list as it comes, line by line: its last
// heading (the line above a rule).
class CycleHeadings {
public:
    void Add(const QString& line);
    // The last heading, and forgets the cycle.
    [[nodiscard]] QString Take();

private:
    QString m_previous;
    QString m_heading;
};

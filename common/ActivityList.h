#pragma once

#include <QString>

#include <deque>

// Where database outcomes are reported: plain lines, appended at the end.
class IActivityList {
public:
    virtual ~IActivityList() = default;
    virtual void Append(const QString& line) = 0;
};

inline const QString kRule = QStringLiteral("----------");

// A heading line, the rule under it and an empty line: how every outcome
// of a cycle starts in the list.
inline void AppendHeading(IActivityList& list, const QString& line)
{
    list.Append(line);
    list.Append(kRule);
    list.Append(QString());
}

// Counts a list's lines by logging cycle, so the oldest lines can be
// dropped a whole cycle at a time. A cycle ends where its outcome says so.
class CycleGroups {
public:
    void Added() { ++m_total, ++m_open; }
    // The lines added since the last cycle ended make one group.
    void CycleEnded();
    // How many lines to take off the top so that at most cap remain,
    // cutting no cycle in two; forgets those cycles.
    [[nodiscard]] int LinesToDrop(int cap);
    void Clear();

private:
    std::deque<int> m_cycles; // line counts of the finished cycles, oldest first
    int m_total = 0;
    int m_open = 0; // lines of the cycle still being listed
};

/*
 * Counts listed lines in groups that each end with a "Close" heading, so old output is dropped by
 * whole cycles.
 */
#include "ActivityList.h"

void CycleGroups::Added(const QString& line)
{
    ++m_total;
    ++m_open;
    if (line == QStringLiteral("Close"))
        m_closing = 1;
    else if (m_closing == 1 && line == kRule)
        m_closing = 2;
    else if (m_closing == 2 && line.isEmpty())
        m_closing = 3;
    else
        m_closing = 0;
    if (m_closing == 3) {
        m_cycles.push_back(m_open);
        m_open = 0;
        m_closing = 0;
    }
}

int CycleGroups::LinesToDrop(int cap)
{
    int drop = 0;
    // Cycles of 40 and 30 lines plus 10 open ones, capped at 50, drop 40. Open lines stay, even
    // above the cap.
    while (m_total - drop > cap && !m_cycles.empty()) {
        drop += m_cycles.front();
        m_cycles.pop_front();
    }
    m_total -= drop;
    return drop;
}

void CycleGroups::Clear()
{
    m_cycles.clear();
    m_total = 0;
    m_open = 0;
    m_closing = 0;
}

/*
 * Keeps a line count per finished cycle, so trimming to a cap removes whole cycles from the oldest
 * on and leaves the open one alone, even over the cap.
 */
#include "ActivityList.h"

void CycleGroups::CycleEnded()
{
    if (m_open > 0)
        m_cycles.push_back(m_open);
    m_open = 0;
}

int CycleGroups::LinesToDrop(int cap)
{
    int drop = 0;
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
}

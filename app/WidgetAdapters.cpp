#include "WidgetAdapters.h"

void ListBoxLines::Append(const QString& line)
{
    m_list.addItem(line);
    m_groups.Added(line);
    if (const int drop = m_groups.LinesToDrop(kMostLines); drop > 0)
        m_list.model()->removeRows(0, drop);
}

void ListBoxLines::Clear()
{
    m_list.clear();
    m_groups.Clear();
}

/*
 * Prints log lines, folding a repeated condition into its first line and a closing line with the
 * count.
 */
#include "EventLines.h"

void EventLines::Print(const QString& line)
{
    std::fprintf(m_out, "%s\n", line.toUtf8().constData());
    // Output to a pipe is buffered in blocks; without the flush a line could wait there.
    std::fflush(m_out);
}

void EventLines::Repeating(const QString& key, const QString& line)
{
    if (++m_counts[key] == 1)
        Print(line);
}

void EventLines::Ended(const QString& key, const QString& ended)
{
    const auto found = m_counts.find(key);
    if (found == m_counts.end())
        return;
    Print(QStringLiteral("%1 (%2 time(s) in all)").arg(ended).arg(found->second));
    m_counts.erase(found);
}

// Readings of a journal of an older naming, taken over into this one.
#include "Journal.h"

#include "JournalFileGuard.h"
#include "JournalFileState.h"
#include "PosixFile.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

using namespace JournalLines;

int Journal::TakeOverOlderLocked(std::vector<JournalEntry>& pending, std::int64_t& lastNumber)
{
    if (m_state->olderLookedFor)
        return 0;
    const std::size_t before = pending.size();
    bool allGone = true;
    for (const QString& older : m_olderPaths) {
        if (older == m_path || !QFileInfo::exists(older))
            continue;
        allGone = false;
        std::optional<JournalContents> contents = LoadLocked(older);
        if (!contents)
            continue;
        // Numbered after what is here, which a running cycle may be
        // sending: their numbers stay. Replays go by the time taken, not
        // the number.
        const std::size_t first = pending.size();
        for (JournalEntry& entry : contents->pending) {
            entry.number = ++lastNumber;
            pending.push_back(std::move(entry));
        }
        QByteArray lines;
        for (auto it = pending.begin() + static_cast<std::ptrdiff_t>(first); it != pending.end(); ++it)
            lines += EntryLines(*it);
        if (!lines.isEmpty() && !AppendLine(lines, true)) {
            pending.resize(first);
            continue;
        }
        ::unlink(QFile::encodeName(older).constData());
    }
    m_state->olderLookedFor = allGone;
    return static_cast<int>(pending.size() - before);
}

// Rewriting, cutting back and tidying the file once its readings are settled.
#include "Journal.h"

#include "JournalFileGuard.h"
#include "JournalFileState.h"
#include "PosixFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

using namespace JournalLines;

namespace {

// Past this size (some 500 cycles) the settled readings are tidied away;
// beside held readings, once the file is this much and twice what they
// take, so a day's held readings are written again every day or so.
constexpr qint64 kTidyAfterBytes = 32 * 1024;
constexpr qint64 kBytesPerReading = 160;
// Below this size a journal is read after a cycle to see whether anything
// still waits in it.
constexpr qint64 kSettledCheckBytes = 4 * 1024;

} // namespace

bool Journal::RewriteLocked(const std::vector<JournalEntry>& pending, const std::vector<JournalEntry>& held,
                            const WriteHistory& history)
{
    if (!BeginChange())
        return false;
    m_cutBack = false;
    // Read again when next asked: a rewrite renumbers nothing, but drops
    // what it drops.
    m_state->cache.reset();
    if (pending.empty() && held.empty() && history.Empty()) {
        if (::unlink(QFile::encodeName(m_path).constData()) == 0 || errno == ENOENT) {
            m_mine = Written();
            return true;
        }
        m_error = QStringLiteral("cannot remove %1: %2").arg(m_path, SystemError());
        return false;
    }
    // In the order they were kept, as a person reading the file expects.
    QByteArray text = m_header;
    auto next = pending.begin();
    for (const JournalEntry& entry : held) {
        for (; next != pending.end() && next->number < entry.number; ++next)
            text += EntryLines(*next);
        text += EntryLines(entry);
    }
    for (; next != pending.end(); ++next)
        text += EntryLines(*next);
    text += HistoryLines(history);
    // Written beside the journal, then put in its place in one step, so a
    // power cut leaves either the old file or the new one.
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray fresh = path + ".new";
    {
        // Never through a link planted in a shared folder, never over
        // another file: one left by a crash is removed first.
        ::unlink(fresh.constData());
        Fd fd(::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid() || !WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) {
            m_error = QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(fresh), SystemError());
            ::unlink(fresh.constData());
            return false;
        }
    }
    if (::rename(fresh.constData(), path.constData()) != 0) {
        m_error = QStringLiteral("cannot replace %1: %2").arg(m_path, SystemError());
        ::unlink(fresh.constData());
        return false;
    }
    SyncFolder(m_directory);
    m_mine = Written();
    return true;
}

bool Journal::CutBackLocked(std::span<const std::int64_t> settling)
{
    const std::optional<ReadingsCache>& cache = m_state->cache;
    const FileMark file = FileMark::At(m_path);
    if (!cache || cache->generation != m_generation || cache->file != file || cache->damagedLines > 0 ||
        file.size >= kSettledCheckBytes || cache->entries.size() > settling.size() || !cache->history.Empty())
        return false;
    const bool allSettled = std::ranges::all_of(cache->entries, [settling](const auto& entry) {
        return std::ranges::find(settling, entry.first) != settling.end();
    });
    return allSettled && CutLocked();
}

bool Journal::CutLocked()
{
    // No flush is needed: a power cut that undoes the cut leaves the marks
    // before it, and they settle the same readings by what the table holds.
    if (!BeginChange())
        return false;
    // Back to the file's own first line, whichever version of the program
    // wrote it: a cut at another length would tear a line.
    const Fd fd(::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    const std::optional<off_t> keep = fd.valid() ? FirstLineLength(fd.get()) : 0;
    if ((!fd.valid() && errno != ENOENT) || !keep || (fd.valid() && ::ftruncate(fd.get(), *keep) != 0)) {
        m_error = QStringLiteral("cannot cut %1 back: %2").arg(m_path, SystemError());
        m_state->cache.reset();
        return false;
    }
    m_cutBack = true;
    // As a load of the cut file would find it.
    m_state->cache = ReadingsCache{m_generation, FileMark::At(m_path), {}, 0, 0, {}};
    m_mine = Written();
    return true;
}

bool Journal::Tidy()
{
    // Cut back by this object, with nothing of its own appended since: any
    // reading kept meanwhile is another cycle's to tidy.
    if (m_cutBack)
        return true;
    const FileGuard guard(*this);
    if (!guard.Held())
        return false;
    const off_t size = FileMark::At(m_path).size;
    if (size <= 0)
        return true;
    // Nothing past its first line, whichever program wrote that.
    const Fd fd(::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (const std::optional<off_t> first = fd.valid() ? FirstLineLength(fd.get()) : std::nullopt;
        first && size <= *first)
        return true;
    // Small enough to read at once; and once all is settled, cut back to
    // its first line, so the next reading finds a short file.
    if (size < kSettledCheckBytes) {
        const std::optional<JournalContents> contents = LoadLocked(m_path);
        if (!contents)
            return false;
        if (contents->pending.empty() && contents->held.empty() && contents->history.Empty() &&
            contents->damagedLines == 0)
            return CutLocked();
    }
    if (size < kTidyAfterBytes)
        return true;
    const auto threshold = [size](std::size_t readings) {
        return size < kTidyAfterBytes + 2 * kBytesPerReading * static_cast<qint64>(readings);
    };
    // Known to the process: nothing is read or copied to tell.
    if (CacheHolds() && threshold(m_state->cache->entries.size()))
        return true;
    const std::optional<JournalContents> contents = LoadLocked(m_path);
    if (!contents)
        return false;
    return threshold(contents->pending.size() + contents->held.size()) ||
           RewriteLocked(contents->pending, contents->held, contents->history);
}

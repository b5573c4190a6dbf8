#include "Journal.h"

#include "JournalFileGuard.h"
#include "JournalFileState.h"
#include "JournalName.h"
#include "PosixFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

using namespace JournalLines;

Journal::Journal(const QString& directory, const ConnectionParams& params)
    : m_directory(directory)
{
    JournalName name = JournalName::For(directory, params);
    m_path = std::move(name.path);
    m_olderPaths = std::move(name.olderPaths);
    m_header = std::move(name.header);
    m_servers = ServersOf(params);
}

QString Journal::SetAsidePath() const
{
    // Only the file's own ending: the folder's name may hold ".txt" too.
    return m_path.chopped(4) + QStringLiteral(".set-aside.txt");
}

bool Journal::BeginChange()
{
    if (m_changing)
        return true;
    const std::uint64_t next = m_generation + 1;
    std::optional<ReadingsCache>& cache = m_state->cache;
    if (::pwrite(m_state->lock.get(), &next, sizeof next, 0) != sizeof next) {
        m_error = QStringLiteral("cannot count a change in %1.lock: %2").arg(m_path, SystemError());
        cache.reset();
        return false;
    }
    // What the process read is still the file until this write.
    if (cache && cache->generation == m_generation)
        cache->generation = next;
    else
        cache.reset();
    m_generation = next;
    m_changing = true;
    m_mine.reset();
    m_kept.reset();
    return true;
}

Journal::WrittenState Journal::Written() const
{
    const FileMark file = FileMark::At(m_path);
    return {m_generation, static_cast<std::uint64_t>(file.inode), static_cast<std::int64_t>(file.size)};
}

bool Journal::EnsureDirectory()
{
    if (m_directoryReady)
        return true;
    // Only a folder made here is made owner-only; an existing one (a
    // shared /tmp, say) keeps its mode.
    const QByteArray folder = QFile::encodeName(m_directory);
    m_directoryReady = ::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST ||
                       (errno == ENOENT && QDir().mkpath(QFileInfo(m_directory).absolutePath()) &&
                        (::mkdir(folder.constData(), 0700) == 0 || errno == EEXIST));
    if (m_directoryReady)
        return true;
    m_error = QStringLiteral("cannot create the folder %1").arg(m_directory);
    return false;
}

bool Journal::AppendLine(const QByteArray& line, bool flushToDisk, const std::function<void()>& beforeFlush)
{
    if (!BeginChange())
        return false;
    m_cutBack = false;
    const QByteArray path = QFile::encodeName(m_path);
    // Never through a link planted at the journal's name.
    Fd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
    const bool firstLine = !fd.valid() && errno == ENOENT;
    if (firstLine) {
        if (!EnsureDirectory())
            return false;
        fd.reset(
            ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
    // What the process knows still holds if the file is the one it knows.
    std::optional<ReadingsCache>& cache = m_state->cache;
    struct stat before {};
    if (cache && (!fd.valid() || ::fstat(fd.get(), &before) != 0 ||
                  cache->file != (firstLine ? FileMark{} : FileMark::Of(before))))
        cache.reset();
    const QByteArray bytes = firstLine ? m_header + line : line;
    const bool written = fd.valid() && WriteAll(fd.get(), bytes);
    if (written && flushToDisk && beforeFlush)
        beforeFlush();
    if (!written || (flushToDisk && ::fsync(fd.get()) != 0)) {
        m_error = QStringLiteral("cannot write %1: %2").arg(m_path, SystemError());
        cache.reset();
        return false;
    }
    // The lines read as a load would read them; behind a damaged line they
    // might not be, so the file is read again instead.
    if (cache && (cache->damagedLines > 0 || cache->entries.size() > kKeptReadings))
        cache.reset();
    if (cache) {
        cache->file = {before.st_ino, before.st_size + bytes.size()};
        for (const QByteArray& written : line.split('\n')) {
            std::int64_t number = 0;
            if (!written.isEmpty() && !written.startsWith('#') &&
                Apply(written, cache->entries, number, &cache->history))
                cache->lastNumber = std::max(cache->lastNumber, number);
        }
    }
    // A new file's name must survive a power cut as well as its line.
    if (firstLine && flushToDisk)
        SyncFolder(m_directory);
    m_mine = Written();
    return true;
}

std::optional<JournalContents> Journal::LoadLocked(const QString& path)
{
    const bool ours = path == m_path;
    std::optional<ReadingsCache>& cache = m_state->cache;
    FileMark mark = FileMark::At(path);
    if (ours && cache && cache->generation == m_generation && cache->file == mark)
        return Contents(cache->entries, cache->lastNumber, cache->damagedLines, cache->history);
    // Never through a link planted at the journal's name.
    const Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid() && errno == ENOENT)
        return JournalContents{};
    std::optional<QByteArray> read = fd.valid() ? ReadAll(fd.get()) : std::nullopt;
    if (!read) {
        m_error = QStringLiteral("cannot read %1: %2").arg(path, SystemError());
        return std::nullopt;
    }
    Parsed parsed = Parse(*read);
    // A newer program's marks may mean what this one cannot tell: read as
    // damage and tidied away, they would be lost.
    if (parsed.format > kFormat) {
        m_error = QStringLiteral("%1 is in journal format %2, newer than this program reads (%3); "
                                 "left alone")
                      .arg(path)
                      .arg(parsed.format)
                      .arg(kFormat);
        return std::nullopt;
    }
    Entries& entries = parsed.entries;
    JournalContents contents = Contents(entries, parsed.lastNumber, parsed.damagedLines, parsed.history);
    // An older program's file is written in this format before anything is
    // added to it, so its first line always tells what its lines mean.
    if (ours && parsed.format < kFormat) {
        if (!RewriteLocked(contents.pending, contents.held, contents.history))
            return std::nullopt;
        mark = FileMark::At(path);
    }
    if (ours && entries.size() <= kKeptReadings)
        cache = ReadingsCache{m_generation,          mark,
                              std::move(entries),    contents.lastNumber,
                              contents.damagedLines, contents.history};
    else if (ours)
        cache.reset();
    return contents;
}

std::optional<Journal::KeepOutcome> Journal::KeepKnown(const Reading& reading,
                                                       const std::function<void()>& beforeFlush)
{
    // The day's held readings are not copied for one more line: the
    // process knows the file whole, nothing older is to be taken over, and
    // there is room.
    if (!CacheHolds() || !m_state->olderLookedFor || m_state->cache->damagedLines > 0 ||
        m_state->cache->entries.size() >= kCapacity)
        return std::nullopt;
    KeepOutcome outcome;
    for (const auto& [number, entry] : m_state->cache->entries) {
        if (!entry.Held() && SharesAServer(entry.servers, m_servers))
            ++outcome.waitingBefore;
    }
    JournalEntry entry = EntryOf(reading, m_state->cache->lastNumber + 1);
    if (AppendLine(ReadingLine(entry), true, beforeFlush))
        outcome.number = entry.number;
    return outcome;
}

JournalEntry Journal::EntryOf(const Reading& reading, std::int64_t number) const
{
    // One conversion to the local clock, not two.
    const QString taken = reading.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    JournalEntry entry;
    entry.number = number;
    entry.date = taken.left(10);
    entry.time = taken.mid(11);
    entry.temperature = reading.temperature;
    entry.takenUtc = reading.taken.toSecsSinceEpoch();
    entry.servers = m_servers;
    return entry;
}

JournalContents Journal::Contents(const Entries& entries, std::int64_t lastNumber, int damagedLines,
                                  const WriteHistory& history) const
{
    JournalContents contents{{}, {}, damagedLines, lastNumber, history};
    contents.pending.reserve(entries.size());
    const qint64 heldSince = QDateTime::currentSecsSinceEpoch() - m_hold.count();
    for (const auto& [number, entry] : entries) {
        if (!entry.Held())
            contents.pending.push_back(entry);
        else if (entry.takenUtc.value_or(0) >= heldSince && m_hold.count() > 0)
            contents.held.push_back(entry);
    }
    return contents;
}

Journal::KeepOutcome Journal::Keep(const Reading& reading, const std::function<void()>& beforeFlush)
{
    KeepOutcome outcome;
    const FileGuard guard(*this);
    if (!guard.Held())
        return outcome;
    if (std::optional<KeepOutcome> known = KeepKnown(reading, beforeFlush))
        return *known;
    std::optional<JournalContents> contents = LoadLocked(m_path);
    if (!contents)
        return outcome;
    outcome.damagedLines = contents->damagedLines;
    outcome.takenOver = TakeOverOlderLocked(contents->pending, contents->lastNumber);
    outcome.waitingBefore = static_cast<std::size_t>(std::ranges::count_if(
        contents->pending, [this](const JournalEntry& e) { return SharesAServer(e.servers, m_servers); }));
    JournalEntry entry = EntryOf(reading, contents->lastNumber + 1);
    // A damaged tail is tidied away first: a line appended behind a torn
    // one would be torn with it.
    if (contents->pending.size() >= kCapacity || contents->damagedLines > 0) {
        auto& pending = contents->pending;
        if (pending.size() >= kCapacity) {
            const auto excess = static_cast<std::ptrdiff_t>(pending.size() - kCapacity + 1);
            pending.erase(pending.begin(), pending.begin() + excess);
            outcome.droppedOldest = static_cast<int>(excess);
        }
        pending.push_back(entry);
        if (RewriteLocked(pending, contents->held, contents->history))
            outcome.number = entry.number;
        return outcome;
    }
    if (AppendLine(ReadingLine(entry), true, beforeFlush)) {
        outcome.number = entry.number;
        // What a load would find now, for this object's next one while
        // nobody else writes: a backlog too long for the process's cache
        // is then not read twice in a cycle.
        contents->pending.push_back(std::move(entry));
        contents->lastNumber = *outcome.number;
        contents->damagedLines = 0;
        m_kept = std::move(contents);
    }
    return outcome;
}

std::optional<JournalContents> Journal::Load()
{
    const FileGuard guard(*this);
    if (!guard.Held())
        return std::nullopt;
    std::optional<JournalContents> kept = std::exchange(m_kept, std::nullopt);
    if (kept && m_mine == Written())
        return kept;
    return LoadLocked(m_path);
}

bool Journal::CacheHolds() const
{
    const std::optional<ReadingsCache>& cache = m_state->cache;
    return cache && cache->generation == m_generation && cache->file == FileMark::At(m_path);
}

std::optional<Journal::HeldTies> Journal::Ties()
{
    const FileGuard guard(*this);
    if (!guard.Held())
        return std::nullopt;
    const qint64 heldSince = QDateTime::currentSecsSinceEpoch() - m_hold.count();
    HeldTies ties;
    const auto count = [&](const JournalEntry& entry) {
        if (!entry.Held() || m_hold.count() <= 0 || entry.takenUtc.value_or(0) < heldSince ||
            !SharesAServer(entry.servers, m_servers))
            return;
        ++ties.count;
        const std::pair tie(entry.heldOn, entry.heldServerStart);
        if (std::ranges::find(ties.on, tie) == ties.on.end())
            ties.on.push_back(tie);
    };
    if (CacheHolds()) {
        for (const auto& [number, entry] : m_state->cache->entries)
            count(entry);
        return ties;
    }
    const std::optional<JournalContents> contents = LoadLocked(m_path);
    if (!contents)
        return std::nullopt;
    for (const JournalEntry& entry : contents->held)
        count(entry);
    return ties;
}

std::optional<WriteHistory> Journal::History()
{
    const FileGuard guard(*this);
    if (!guard.Held())
        return std::nullopt;
    if (CacheHolds())
        return m_state->cache->history;
    const std::optional<JournalContents> contents = LoadLocked(m_path);
    return contents ? std::optional(contents->history) : std::nullopt;
}

std::optional<CycleLock> Journal::LockForCycle(const std::function<bool()>& stillWanted)
{
    if (!EnsureDirectory())
        return std::nullopt;
    return CycleLock::Take(m_path + QStringLiteral(".cycle"), stillWanted, m_error);
}

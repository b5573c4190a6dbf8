#include "Journal.h"

#include "JournalFileState.h"
#include "JournalName.h"
#include "PosixFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

using namespace JournalLines;

namespace {

// Past this size (some 500 cycles) the settled readings are tidied away.
constexpr qint64 kTidyAfterBytes = 32 * 1024;
// Below this size a journal is read after a cycle to see whether anything
// still waits in it.
constexpr qint64 kSettledCheckBytes = 4 * 1024;

} // namespace

Journal::Journal(const QString& directory, const ConnectionParams& params)
    : m_directory(directory)
{
    JournalName name = JournalName::For(directory, params);
    m_path = std::move(name.path);
    m_olderPaths = std::move(name.olderPaths);
    m_header = std::move(name.header);
}

QString Journal::SetAsidePath() const
{
    // Only the file's own ending: the folder's name may hold ".txt" too.
    return m_path.chopped(4) + QStringLiteral(".set-aside.txt");
}

// The process's mutex and the inter-process lock on the lock file, held for
// one read or write of the journal.
class Journal::FileGuard {
public:
    explicit FileGuard(Journal& journal)
        : m_lock(JournalFilesLock())
    {
        if (!journal.EnsureDirectory())
            return;
        JournalFileState& state = JournalFileState::Of(journal.m_path);
        const QByteArray path = QFile::encodeName(journal.m_path + QStringLiteral(".lock"));
        if (!Open(state, path) || !Lock(state)) {
            journal.m_error =
                QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(path), SystemError());
            return;
        }
        std::uint64_t generation = 0;
        if (::pread(state.lock.get(), &generation, sizeof generation, 0) != sizeof generation)
            generation = 0;
        journal.m_state = &state;
        journal.m_generation = generation;
        journal.m_changing = false;
        m_journal = &journal;
    }
    ~FileGuard()
    {
        if (m_journal == nullptr)
            return;
        ::flock(m_journal->m_state->lock.get(), LOCK_UN);
        m_journal->m_state = nullptr;
    }
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    [[nodiscard]] bool Held() const { return m_journal != nullptr; }

private:
    // The lock file held open is still the one at its path: a lock on one
    // removed or replaced would exclude nobody, and its count would be
    // another's.
    static bool Open(JournalFileState& state, const QByteArray& path)
    {
        struct stat atPath {};
        if (state.lock.valid() && ::lstat(path.constData(), &atPath) == 0 && atPath.st_dev == state.device &&
            atPath.st_ino == state.inode)
            return true;
        state.cache.reset();
        state.lock.reset(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        struct stat opened {};
        if (!state.lock.valid() || ::fstat(state.lock.get(), &opened) != 0) {
            state.lock.reset(-1);
            return false;
        }
        state.device = opened.st_dev;
        state.inode = opened.st_ino;
        return true;
    }
    static bool Lock(JournalFileState& state)
    {
        while (::flock(state.lock.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                state.lock.reset(-1);
                return false;
            }
        }
        return true;
    }

    std::lock_guard<std::mutex> m_lock;
    Journal* m_journal = nullptr;
};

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
            if (!written.isEmpty() && !written.startsWith('#') && Apply(written, cache->entries, number))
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
    if (ours && cache && cache->generation == m_generation && cache->file == mark) {
        JournalContents contents{{}, cache->damagedLines, cache->lastNumber};
        contents.pending.reserve(cache->entries.size());
        for (const auto& [number, entry] : cache->entries)
            contents.pending.push_back(entry);
        return contents;
    }
    JournalContents contents;
    // Never through a link planted at the journal's name.
    const Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid() && errno == ENOENT)
        return contents;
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
    contents.damagedLines = parsed.damagedLines;
    contents.lastNumber = parsed.lastNumber;
    std::map<std::int64_t, JournalEntry>& entries = parsed.entries;
    contents.pending.reserve(entries.size());
    for (const auto& [number, entry] : entries)
        contents.pending.push_back(entry);
    // An older program's file is written in this format before anything is
    // added to it, so its first line always tells what its lines mean.
    if (ours && parsed.format < kFormat) {
        if (!RewriteLocked(contents.pending))
            return std::nullopt;
        mark = FileMark::At(path);
    }
    if (ours && entries.size() <= kKeptReadings)
        cache =
            ReadingsCache{m_generation, mark, std::move(entries), contents.lastNumber, contents.damagedLines};
    else if (ours)
        cache.reset();
    return contents;
}

bool Journal::RewriteLocked(const std::vector<JournalEntry>& pending)
{
    if (!BeginChange())
        return false;
    m_cutBack = false;
    // Read again when next asked: a rewrite renumbers nothing, but drops
    // what it drops.
    m_state->cache.reset();
    if (pending.empty()) {
        if (::unlink(QFile::encodeName(m_path).constData()) == 0 || errno == ENOENT) {
            m_mine = Written();
            return true;
        }
        m_error = QStringLiteral("cannot remove %1: %2").arg(m_path, SystemError());
        return false;
    }
    QByteArray text = m_header;
    for (const JournalEntry& entry : pending)
        text += EntryLines(entry);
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

Journal::KeepOutcome Journal::Keep(const Reading& reading, const std::function<void()>& beforeFlush)
{
    KeepOutcome outcome;
    const FileGuard guard(*this);
    if (!guard.Held())
        return outcome;
    std::optional<JournalContents> contents = LoadLocked(m_path);
    if (!contents)
        return outcome;
    outcome.damagedLines = contents->damagedLines;
    outcome.takenOver = TakeOverOlderLocked(contents->pending, contents->lastNumber);
    outcome.waitingBefore = contents->pending.size();
    // One conversion to the local clock, not two.
    const QString taken = reading.taken.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    JournalEntry entry;
    entry.number = contents->lastNumber + 1;
    entry.date = taken.left(10);
    entry.time = taken.mid(11);
    entry.temperature = reading.temperature;
    entry.takenUtc = reading.taken.toSecsSinceEpoch();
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
        if (RewriteLocked(pending))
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

// The S mark reaches the disk before its INSERT goes out: after a power cut
// it is what keeps the reading from being sent again as a plain INSERT. The
// other marks need only outlive the process: a lost D leaves the S, so the
// reading is settled by a statement that cannot store it twice.
bool Journal::MarkSending(std::int64_t number, std::uint64_t afterId, std::uint64_t thread)
{
    JournalEntry mark;
    mark.number = number;
    mark.sentAfterId = afterId;
    mark.sentUtc = QDateTime::currentSecsSinceEpoch();
    mark.sentOnThread = thread;
    return MarkSending(std::span(&mark, 1));
}

Journal::FirstSend Journal::MarkSendingFirst(const JournalEntry& mark, const Reading& reading)
{
    const FileGuard guard(*this);
    if (!guard.Held())
        return FirstSend::Failed;
    // Nobody has changed the file since this object last wrote to it, and
    // did so whole: the reading waits as it kept it. A year's backlog is not
    // read again for it.
    if (m_mine == Written())
        return AppendLine(SendingLine(mark), true) ? FirstSend::Marked : FirstSend::Failed;
    const std::optional<JournalContents> contents = LoadLocked(m_path);
    if (!contents)
        return FirstSend::Failed;
    const auto entry = std::find_if(contents->pending.begin(), contents->pending.end(),
                                    [&mark](const JournalEntry& e) { return e.number == mark.number; });
    // Once all was settled the numbering starts again: another reading
    // may wait under this one's number by now.
    if (entry == contents->pending.end() || entry->temperature != reading.temperature ||
        entry->takenUtc != reading.taken.toSecsSinceEpoch())
        return FirstSend::SettledElsewhere;
    if (entry->sentAfterId)
        return FirstSend::SentElsewhere;
    return AppendLine(SendingLine(mark), true) ? FirstSend::Marked : FirstSend::Failed;
}

bool Journal::MarkSending(std::span<const JournalEntry> marks)
{
    QByteArray lines;
    for (const JournalEntry& mark : marks)
        lines += SendingLine(mark);
    const FileGuard guard(*this);
    return guard.Held() && AppendLine(lines, true);
}

bool Journal::MarkStored(std::span<const std::int64_t> numbers)
{
    QByteArray lines;
    for (const std::int64_t number : numbers)
        lines += "D " + QByteArray::number(number) + '\n';
    const FileGuard guard(*this);
    return guard.Held() && (CutBackLocked(numbers) || AppendLine(lines, false));
}

bool Journal::MarkRefused(std::int64_t number)
{
    const FileGuard guard(*this);
    return guard.Held() && AppendLine("F " + QByteArray::number(number) + '\n', false);
}

bool Journal::MarkStored(std::int64_t number) { return MarkStored(std::span(&number, 1)); }

bool Journal::CutBackLocked(std::span<const std::int64_t> settling)
{
    const std::optional<ReadingsCache>& cache = m_state->cache;
    const FileMark file = FileMark::At(m_path);
    if (!cache || cache->generation != m_generation || cache->file != file || cache->damagedLines > 0 ||
        file.size >= kSettledCheckBytes || cache->entries.size() > settling.size())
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
    m_state->cache = ReadingsCache{m_generation, FileMark::At(m_path), {}, 0, 0};
    m_mine = Written();
    return true;
}

bool Journal::SetAside(const JournalEntry& entry, const QString& why)
{
    const FileGuard guard(*this);
    if (!guard.Held())
        return false;
    // Kept for the operator first, then settled: a crash between the two
    // keeps it twice, never loses it.
    const QByteArray line = entry.date.toLatin1() + ' ' + entry.time.toLatin1() + ' ' +
                            Encode(entry.temperature) + ' ' + Encode(why) + '\n';
    const QByteArray path = QFile::encodeName(SetAsidePath());
    const Fd fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid() || !WriteAll(fd.get(), line) || ::fsync(fd.get()) != 0) {
        m_error = QStringLiteral("cannot write %1: %2").arg(SetAsidePath(), SystemError());
        return false;
    }
    return AppendLine("X " + QByteArray::number(entry.number) + '\n', true);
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
        if (contents->pending.empty() && contents->damagedLines == 0)
            return CutLocked();
    }
    if (size < kTidyAfterBytes)
        return true;
    const std::optional<JournalContents> contents = LoadLocked(m_path);
    return contents && RewriteLocked(contents->pending);
}

std::optional<CycleLock> Journal::LockForCycle(const std::function<bool()>& stillWanted)
{
    if (!EnsureDirectory())
        return std::nullopt;
    return CycleLock::Take(m_path + QStringLiteral(".cycle"), stillWanted, m_error);
}

/*
 * Runs a logging cycle on the worker and hands its lines and outcome back as signals, and works on
 * the journal directly for what needs no cycle: keeping a reading, noting an event, reading the
 * checkpoint. Each call opens its own Journal from the folder and the connection settings.
 * Readings the journal fails to keep go to a memory store that the cycles share.
 */
#include "CycleWorker.h"

#include "WallClock.h"

#include "JournalDestinationOf.h"

#include <functional>

namespace {

// The cycle's lines, handed to the caller's thread as they come.
class ForwardedLines : public IActivityList {
public:
    // The function is called within Append, on the cycle's thread; the one given in Start refers
    // to post and must not outlive that call.
    explicit ForwardedLines(std::function<void(const QString&)> forward)
        : m_forward(std::move(forward))
    {
    }
    void Append(const QString& line) override { m_forward(line); }

private:
    std::function<void(const QString&)> m_forward;
};

} // namespace

CycleWorker::CycleWorker(const QString& journalDirectory, QObject* parent)
    : QObject(parent)
    , m_journalDirectory(journalDirectory)
{
}

bool CycleWorker::Start(const CycleJob& job)
{
    // The settings are copied here, so a setter called during a cycle takes effect with the next
    // one.
    return m_worker.Start([this, job, folder = m_journalDirectory, hold = m_hold, key = m_sealKey,
                           author = m_sealAuthor,
                           name = m_name](ServerCancel& cancel, const ServerWorker::Post& post) {
        // The posted calls run on this object's thread, and only while the
        // worker, a member of this object, is alive.
        ForwardedLines lines([this, &post](const QString& line) { post([this, line] { emit Line(line); }); });
        LoggingCycle cycle(lines);
        cycle.SetJournalDirectory(folder);
        cycle.SetCancel(&cancel);
        cycle.SetHold(hold);
        // Passed by pointer, like m_namedOn below, so what one cycle leaves there is found by the
        // next.
        cycle.SetMemory(&m_memory);
        cycle.SetThresholds(job.thresholds, job.thresholdsKnownOn);
        cycle.SetSeal(key, author);
        cycle.SetName(name, &m_namedOn);
        const CycleOutcome outcome =
            cycle.Run(job.params, job.reading, job.createTable, job.notTaken, job.last);
        // The outcome is copied in, since the cycle and its locals are gone when this runs.
        return std::function<void()>([this, outcome] { emit Finished(outcome); });
    });
}

// An empty result means the journal has the reading. With no folder the reading is not put in
// memory either.
QString CycleWorker::Keep(const CycleJob& job)
{
    if (m_journalDirectory.isEmpty())
        return QStringLiteral("No journal: the reading of %1 is lost").arg(DateTimeText(job.reading.taken));
    Journal journal(m_journalDirectory, JournalDestinationOf(job.params));
    journal.SetHold(m_hold);
    if (journal.Keep(job.reading).number)
        return {};
    m_memory.Add(job.reading, journal.Path(), journal.Servers(), journal.Failure());
    return QStringLiteral(
               "Journal: %1; this reading is kept in memory until the journal or a server takes it")
        .arg(journal.Error());
}

// An empty result means the event was kept, or that without a folder or key there was nothing to
// do.
QString CycleWorker::NoteEvent(const ConnectionParams& params, const QString& detail) const
{
    if (m_journalDirectory.isEmpty() || !m_sealKey)
        return {};
    Journal journal(m_journalDirectory, JournalDestinationOf(params));
    if (journal.NoteEvent(detail))
        return {};
    return QStringLiteral("Journal: %1; the audit trail lacks: %2").arg(journal.Error(), detail);
}

// Place 0 with an empty hash also stands for no folder, no key or no head for this key's chain.
std::pair<std::int64_t, QByteArray> CycleWorker::SealCheckpoint(const ConnectionParams& params) const
{
    if (m_journalDirectory.isEmpty() || !m_sealKey)
        return {};
    Journal journal(m_journalDirectory, JournalDestinationOf(params));
    const std::optional<Journal::SealHead> head = journal.SealHeadOf(m_sealKey->Chain());
    if (!head)
        return {};
    return {head->checkedPlace, head->checkedHash};
}

// A cycle's steps on a journal, as a process of its own that dies at the
// chosen write, sync or truncation of SQLite's files:
//   journal_crash JOURNAL_DIR CRASH_AT
// After each step it prints "done N SNAPSHOT"; at the end "io COUNT".

#include "CrashingVfs.h"
#include "JournalSnapshot.h"

#include <QDateTime>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Builds a mark from fixed values, none from the clock, so that the snapshots of two runs can be
// equal.
JournalEntry Sent(std::int64_t number, std::uint64_t afterId, const char* date, const char* time)
{
    JournalEntry mark;
    mark.number = number;
    mark.sentAfterId = afterId;
    mark.sentUtc = 1;
    mark.sentOnThread = 7;
    mark.sentServerStart = 100;
    mark.sentDate = date;
    mark.sentTime = time;
    return mark;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    // Done before the Journal exists, so that its connections open through the counting layer.
    // Text that is no number gives 0, and the steps then run to their end.
    InstallCrashingVfs(QByteArray(argv[2]).toLong());
    Journal journal(QString::fromLocal8Bit(argv[1]),
                    {QStringLiteral("crash record"), QStringLiteral("a,b"), QStringLiteral("test")});
    // The readings are 15, 10 and 5 minutes old in any run. The snapshot prints no time of taking,
    // so runs at different hours still compare equal.
    const QDateTime now = QDateTime::currentDateTime();
    const Reading a{now.addSecs(-900), QStringLiteral("20")};
    const Reading b{now.addSecs(-600), QStringLiteral("21")};
    const Reading c{now.addSecs(-300), QStringLiteral("22")};
    std::int64_t na = 0;
    std::int64_t nb = 0;
    std::int64_t nc = 0;
    // Shared by steps 3, 4 and 11, which mark it as sending, store it and settle it as held. Step
    // 3 fills in its number, since na is 0 until step 1 has run.
    JournalEntry heldA = Sent(0, 10, "2026-03-07", "09:05:00");
    // The order matters: steps use the numbers and states that earlier ones left, and one that
    // returns false ends the run. JournalFaultsTest expects 14 of them, counted from 1.
    const std::vector<std::function<bool()>> steps{
        [&] { return (na = journal.Keep(a).number.value_or(0)) > 0; },
        [&] { return (nb = journal.Keep(b).number.value_or(0)) > 0; },
        [&] {
            heldA.number = na;
            heldA.takenUtc = a.taken.toSecsSinceEpoch();
            return journal.MarkSending(std::span(&heldA, 1));
        },
        [&] { return journal.MarkStored(std::span(&heldA, 1), QStringLiteral("a"), 100); },
        [&] {
            JournalEntry mark = Sent(nb, 11, "", "");
            mark.sentServerClock = "2026-03-07 09:10:00";
            return journal.MarkSending(std::span(&mark, 1));
        },
        [&] { return journal.MarkRefused(nb); },
        [&] {
            JournalEntry entry;
            entry.number = nb;
            entry.date = QStringLiteral("2026-03-07");
            entry.time = QStringLiteral("09:10:00");
            entry.temperature = b.temperature;
            return journal.SetAside(entry, QStringLiteral("Data too long"));
        },
        [&] { return (nc = journal.Keep(c).number.value_or(0)) > 0; },
        [&] { return journal.NoteWrite(QStringLiteral("a"), "0-1-5"); },
        [&] { return journal.MarkSendingFirst(Sent(nc, 12, "", ""), c) == Journal::FirstSend::Marked; },
        [&] { return journal.SettleHeld(std::span(&heldA, 1), {}, QStringLiteral("b"), 200); },
        [&] {
            return journal.MarkStored(std::vector<std::int64_t>{na, nc});
        },
        [&] { return journal.Tidy(); },
        [&] { return journal.NoteWrite(QStringLiteral("b"), "0-2-6"); },
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!steps[i]()) {
            std::printf("failed %zu %s\n", i + 1, journal.Error().toUtf8().constData());
            return 1;
        }
        // Printed once the step has returned, so a crash inside step 5 leaves "done 4" as the last
        // line.
        std::printf("done %zu %s\n", i + 1, Snapshot(journal).toUtf8().constData());
        std::fflush(stdout);
    }
    // Read while the Journal is still open, so operations made as it closes are not in this count.
    std::printf("io %ld\n", IoCount());
    return 0;
}

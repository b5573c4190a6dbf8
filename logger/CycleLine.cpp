/*
 * Puts the outcome of one cycle into a single line of text. The fate of the cycle's own reading
 * comes first, then a clause for each thing that applies, in fixed order, and last the number
 * waiting, which is given even when it is 0. MemoryOnlyText words the journal's failure for that
 * line and can also be called by itself.
 */
#include "CycleLine.h"

#include "WallClock.h"

#include "ActivityList.h"
#include "LoggerSnapshot.h"

QString CycleLine(const CycleOutcome& outcome)
{
    QString line;
    switch (outcome.own) {
    case CycleOutcome::Own::Stored:
        line = QStringLiteral("stored %1 °C at %2").arg(outcome.temperature, DateTimeText(outcome.taken));
        break;
    case CycleOutcome::Own::Kept:
    case CycleOutcome::Own::Lost: {
        // A reading may be kept or lost with no error recorded, and the line still needs a reason.
        const QString why =
            !outcome.error.isEmpty() ? outcome.error : QStringLiteral("the cycle ended early");
        line = outcome.own == CycleOutcome::Own::Lost ? QStringLiteral("not stored, and no journal kept it: ")
                                                      : QStringLiteral("not stored: ");
        line += OneLine(why);
        break;
    }
    case CycleOutcome::Own::NotTaken:
        line = QStringLiteral("nothing to store: ") + outcome.notTaken;
        // A cycle without a reading of its own can still have met a server error, so it is added
        // here.
        if (!outcome.error.isEmpty())
            line += QStringLiteral("; server: ") + OneLine(outcome.error);
        break;
    }
    // Named only where that server took what the cycle sent.
    if (!outcome.server.isEmpty() && outcome.error.isEmpty() && !outcome.passedOver.isEmpty())
        line += QStringLiteral("; on %1, passed over %2")
                    .arg(outcome.server, OneLine(outcome.passedOver.join(QStringLiteral("; "))));
    if (outcome.restored > 0)
        line +=
            outcome.restored == 1
                ? QStringLiteral("; 1 reading the server had lost stored again on %1").arg(outcome.restoredOn)
                : QStringLiteral("; %1 readings the server had lost stored again on %2")
                      .arg(outcome.restored)
                      .arg(outcome.restoredOn);
    if (outcome.heldMissing > 0)
        line +=
            QStringLiteral("; %1 reading(s) stored earlier missing on %2 before newer ones, not stored again")
                .arg(outcome.heldMissing)
                .arg(outcome.restoredOn);
    // The restored readings are part of replayed and were named above: 5 replayed with 2 restored
    // gives "3 waiting reading(s) stored".
    if (outcome.replayed > outcome.restored)
        line += QStringLiteral("; %1 waiting reading(s) stored").arg(outcome.replayed - outcome.restored);
    if (outcome.setAside > 0)
        line += QStringLiteral("; %1 set aside").arg(outcome.setAside);
    // Depends on the failure text, not on the count: with a failure and nothing in memory, only
    // the cause is added.
    if (!outcome.journalFailure.isEmpty())
        line += QStringLiteral("; ") + MemoryOnlyText(outcome.memoryOnly, outcome.journalFailure);
    // The number is put into the last piece alone, so a percent sign in a server's error text
    // earlier in the line is not taken for a placeholder.
    return line + QStringLiteral("; %1 waiting").arg(outcome.waiting);
}

QString MemoryOnlyText(int count, const QString& why)
{
    QString cannot = QStringLiteral("the journal cannot be written: ") + OneLine(why);
    if (count == 0)
        return cannot;
    return (count == 1 ? QStringLiteral("1 reading kept in memory only: ")
                       : QStringLiteral("%1 readings kept in memory only: ").arg(count)) +
           cannot;
}

/*
 * Joins the reason a cycle stopped to a fixed phrase for what is left waiting.
 */
#include "NextCycle.h"

QString ForNextCycle(const QString& why, Waits what)
{
    const auto tail = [what] {
        // Without a default case, a compiler that checks enum switches can point out a new Waits
        // value that has no wording; the empty string below covers values outside the enum.
        switch (what) {
        case Waits::Reading: return QStringLiteral("the reading waits for the next cycle");
        case Waits::Readings: return QStringLiteral("the readings wait for the next cycle");
        case Waits::InDoubt: return QStringLiteral("the readings in doubt wait for the next cycle");
        case Waits::OneSentInDoubt:
            return QStringLiteral("the reading sent is in doubt, settled by the next cycle");
        case Waits::SentInDoubt:
            return QStringLiteral("the readings sent are in doubt, settled by the next cycle");
        case Waits::StoredToSettle:
            return QStringLiteral("the readings stored are settled by the next cycle");
        }
        return QString();
    };
    return why + QStringLiteral("; ") + tail();
}

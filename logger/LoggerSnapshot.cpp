/*
 * Turns a snapshot of the logger into the single line of text shown as its status. The parts are
 * gathered in a fixed order, those with nothing to say are left out, and the joined text is
 * cleaned of line breaks last, so that text from a server or the journal cannot split it.
 */
#include "LoggerSnapshot.h"

#include "WallClock.h"

#include "CycleLine.h"

#include <QStringList>

namespace {

QString Clock(const QDateTime& when) { return DateTimeText(when.toLocalTime()); }

} // namespace

QString OneLine(QString text)
{
    // Each such character is replaced in place, so the length stays the same: a carriage return
    // and line feed become two spaces.
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph)
            c = u' ';
    }
    return text;
}

QString StatusLine(const LoggerSnapshot& snapshot)
{
    QStringList parts;
    if (!snapshot.trouble.isEmpty())
        parts << snapshot.trouble;
    parts << (snapshot.readAt.isValid()
                  ? QStringLiteral("%1 °C at %2").arg(snapshot.text, Clock(snapshot.readAt))
                  : QStringLiteral("no reading yet"));
    parts << QStringLiteral("%1 reading(s) waiting").arg(snapshot.waiting);
    if (!snapshot.journalFailure.isEmpty())
        parts << MemoryOnlyText(snapshot.memoryOnly, snapshot.journalFailure);
    if (!snapshot.server.isEmpty())
        parts << QStringLiteral("server %1").arg(snapshot.server);
    parts << (snapshot.lastStored.isValid()
                  ? QStringLiteral("last stored at %1").arg(Clock(snapshot.lastStored))
                  : QStringLiteral("nothing stored yet"));
    return OneLine(parts.join(QStringLiteral("; ")));
}

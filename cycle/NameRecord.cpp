/*
 * Compares the newest row of the name table with the name given and inserts a row only when they
 * differ, creating the table first if the server says it does not exist.
 */
#include "NameRecord.h"

#include "NameTable.h"
#include "ServerErrors.h"
#include "ServerSession.h"

bool RecordName(ServerSession& session, IActivityList& list, const QString& recordTable,
                const ThermometerName& name, bool replicated, bool* inserted)
{
    const auto failed = [&] {
        AppendHeading(
            list,
            QStringLiteral("Name not recorded in %1: %2").arg(NameTable(recordTable), session.ErrorText()));
        return false;
    };
    const auto newest = session.FirstRow(NewestName(recordTable));
    if (newest && newest->size() == 2 && NameOfRow(newest->at(0), newest->at(1)) == name)
        return true;
    // No row and no error means an empty table, which goes straight to the insert. Any error other
    // than a missing table ends the call.
    if (!newest && session.ErrorNumber() != 0 &&
        (!NoSuchTable(session.ErrorNumber()) || !session.Send(CreateNameTable(recordTable, replicated))))
        return failed();
    if (!session.Send(
            InsertName(recordTable, name, [&session](const QString& text) { return session.Quoted(text); })))
        return failed();
    // Left untouched on every other path, so the caller sets it to false beforehand.
    if (inserted != nullptr)
        *inserted = true;
    AppendHeading(list, QStringLiteral("Name recorded in %1: %2%3")
                            .arg(NameTable(recordTable), name.name,
                                 name.place.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name.place)));
    return true;
}

/*
 * Takes the seal check from the trusted keys to an exit status: the keys are read before any
 * connection is made, then the rows and seals are read together, verified and reported. Each step
 * that fails ends the run through CannotCheck with 1, so that 3 keeps its one meaning, a check
 * that ran to its end.
 */
#include "RecordCheck.h"

#include "SealReportJson.h"
#include "TrustedKeys.h"

#include <cstdio>

namespace {

int CannotCheck(const QString& why)
{
    std::fprintf(stderr, "vorlane-history: cannot check the record: %s\n", why.toUtf8().constData());
    return 1;
}

} // namespace

int CheckRecord(const RecordCheck& check)
{
    // Only the inspector's file says whose signatures count, never the
    // database, whose rows anyone with its password may write.
    const auto trusted = ReadTrustedKeys(check.trustedKeys);
    if (const auto* why = std::get_if<QString>(&trusted))
        return CannotCheck(*why);
    PrepareClientLibrary();
    RecordConnection connection;
    if (!connection.Open(check.params))
        return CannotCheck(connection.Error());
    SealedRead read;
    if (!connection.ReadSealed(check.params.table, read))
        return CannotCheck(connection.Error());
    SealReport report =
        VerifySeals(read.rows, read.seals, std::get<TrustedKeys>(trusted), check.witness, check.days);
    MarkRead(read, report.reach);
    const std::string text =
        check.json ? SealReportJson(report) + '\n' : SealReportText(report).toUtf8().toStdString();
    // Flushed here so that a full disk shows before the status is chosen.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return CannotCheck(QStringLiteral("the report could not be written"));
    return report.Intact() ? 0 : 3;
}

// Keeps readings in a journal as a process of its own, so a test can run
// two on one file: journal_writer JOURNAL_DIR COUNT TAG
// Every other reading is then marked stored, and the journal tidied, the
// way cycles do.

#include "Journal.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    Journal journal(QString::fromLocal8Bit(argv[1]),
                    {QStringLiteral("shared record"), QStringLiteral("db.example"), QStringLiteral("test")});
    const int count = QByteArray(argv[2]).toInt();
    const QString tag = QString::fromLocal8Bit(argv[3]);
    for (int i = 0; i < count; ++i) {
        const auto kept =
            journal.Keep({QDateTime::currentDateTime(), QStringLiteral("%1-%2").arg(tag).arg(i)});
        if (!kept.number) {
            std::fprintf(stderr, "%s\n", journal.Error().toUtf8().constData());
            return 1;
        }
        std::printf("kept %s-%d\n", argv[3], i);
        std::fflush(stdout);
        if (i % 2 == 1 && (!journal.MarkStored(*kept.number) || !journal.Tidy())) {
            std::fprintf(stderr, "%s\n", journal.Error().toUtf8().constData());
            return 1;
        }
    }
    return 0;
}

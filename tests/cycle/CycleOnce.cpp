// One logging cycle with a journal, as a process of its own, so a test can
// kill it in the middle: cycle_once JOURNAL_DIR HOST TEMPERATURE
// (the password comes from VORLANE_TEST_DB_PASSWORD).

#include "LoggingCycle.h"

#include <cstdio>

namespace {

class PrintedLines : public IActivityList {
public:
    void Append(const QString& line) override
    {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    PrintedLines lines;
    LoggingCycle cycle(lines);
    cycle.SetJournalDirectory(QString::fromLocal8Bit(argv[1]));
    cycle.Run({QString::fromLocal8Bit(argv[2]), QStringLiteral("vorlane"),
               qEnvironmentVariable("VORLANE_TEST_DB_PASSWORD"), QStringLiteral("vorlane")},
              QString::fromLocal8Bit(argv[3]), false);
    return 0;
}

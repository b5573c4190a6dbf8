#pragma once

#include <QString>

#include <cstdio>
#include <map>

// The logger's output: one line per event on standard output, for the
// system journal. A condition that comes back again and again (a port
// that will not open, a device error every second) is printed when it
// starts and, with how many times it came, when it ends.
class EventLines {
public:
    explicit EventLines(std::FILE* out = stdout)
        : m_out(out)
    {
    }
    EventLines(const EventLines&) = delete;
    EventLines& operator=(const EventLines&) = delete;

    void Print(const QString& line);
    // The condition named by key happened again: printed the first time,
    // counted after that.
    void Repeating(const QString& key, const QString& line);
    // The condition is over: prints ended, with the count, if it had begun.
    void Ended(const QString& key, const QString& ended);
    [[nodiscard]] bool Ongoing(const QString& key) const { return m_counts.contains(key); }

private:
    std::FILE* m_out;
    std::map<QString, int> m_counts;
};

#pragma once

#include <QString>

// Where database outcomes are reported: plain lines, appended at the end.
class IActivityList {
public:
    virtual ~IActivityList() = default;
    virtual void Append(const QString& line) = 0;
};

inline const QString kRule = QStringLiteral("----------");

// A heading line, the rule under it and an empty line: how every outcome
// of a cycle starts in the list.
inline void AppendHeading(IActivityList& list, const QString& line)
{
    list.Append(line);
    list.Append(kRule);
    list.Append(QString());
}

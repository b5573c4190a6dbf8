#include "WhoRuns.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <vector>

QString WhoRuns(const QString& program)
{
    return QStringLiteral("%1, user %2 on host %3")
        .arg(program, SystemUserName(), QSysInfo::machineHostName());
}

QString SystemUserName()
{
    // By the user's number, not $USER, which a service may lack or anyone
    // may set.
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const uid_t uid = ::geteuid();
    return ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
               ? QString::fromLocal8Bit(entry.pw_name)
               : QString::number(uid);
}

#pragma once

#include <QByteArray>
#include <QFile>

// A figure of this process's /proc status in KiB, such as "VmRSS" (0 where
// /proc is not there).
inline long StatusKiB(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    return 0;
}

// Resident memory now, and at its highest so far.
inline long ResidentKiB() { return StatusKiB("VmRSS"); }
inline long PeakKiB() { return StatusKiB("VmHWM"); }

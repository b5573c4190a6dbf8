#pragma once

#include "LoggerOptions.h"

#include <QString>

// What a one-shot call prints, and its exit code.
struct AlarmCallAnswer {
    QString text;
    int code = 0;
};

// --alarms: the open alarms on the server the record is on. 0, or 1 when
// no server answers.
[[nodiscard]] AlarmCallAnswer ListAlarms(const LoggerOptions& options);
// --acknowledge: 0 recorded, 3 unknown or closed, 1 no server answers.
[[nodiscard]] AlarmCallAnswer AcknowledgeAlarm(const LoggerOptions& options);

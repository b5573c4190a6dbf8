#pragma once

#include "LoggerOptions.h"

// --alarms: the open alarms on the server the record is on. 0, or 1 when
// no server answers.
[[nodiscard]] LoggerExit ListAlarms(const LoggerOptions& options);
// --acknowledge: 0 recorded, 3 unknown or closed, 1 no server answers.
[[nodiscard]] LoggerExit AcknowledgeAlarm(const LoggerOptions& options);

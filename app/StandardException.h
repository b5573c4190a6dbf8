#pragma once

#include <QString>

// The program's title: the executable's file name without its folder, cut at
// the first full stop, every letter after the first in lower case.
[[nodiscard]] QString ApplicationTitle(const QString& executablePath);

// An error message as the standard display shows it: a full stop is added
// when the last character sorts after "." (so not after ")" or "!").
[[nodiscard]] QString ExceptionText(const QString& message);

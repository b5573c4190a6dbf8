#pragma once

#include "RequestExchange.h"

#include <QDateTime>
#include <QString>

#include <functional>

// The three live captions of the window.
struct LiveTexts {
    QString temperature;
    QString time;
    QString date;
};

// "21,5 °C *": one decimal, the unit, then the reception mark.
[[nodiscard]] QString TemperatureCaption(double celsius, const QString& mark, const FormatSettings& settings);

// One tick of the 1000 ms timer: poll the device when the port is open and
// polling is allowed, then build the captions. The shown temperature is the
// reply to the previous tick's poll; the clock is read once the poll has
// been written, which may take up to the write's time-out. Throws what the
// poll's write throws, before any caption is built.
[[nodiscard]] LiveTexts Timer1Tick(RequestExchange& exchange, bool pollAllowed,
                                   const std::function<QDateTime()>& clock);

/*
 * Polls through the exchange, then builds captions from the state it holds; one clock reading
 * serves both time and date, so they cannot straddle midnight.
 */
#include "LiveDisplay.h"

// An empty mark still leaves the space after the unit.
QString TemperatureCaption(double celsius, const QString& mark, const FormatSettings& settings)
{
    return FloatToStrFixed1(celsius, settings) + QStringLiteral(" °C ") + mark;
}

LiveTexts Timer1Tick(RequestExchange& exchange, bool pollAllowed, const std::function<QDateTime()>& clock)
{
    if (pollAllowed && exchange.PortConnected())
        exchange.SendTemperaturePoll();
    const QDateTime now = clock();
    const LinkState& state = exchange.State();
    const FormatSettings& settings = exchange.Settings();
    return {TemperatureCaption(state.Temperature, state.ReceptionMark, settings),
            TimeToStr(now.time(), settings), DateToStr(now.date(), settings)};
}

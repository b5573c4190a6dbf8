#pragma once

#include <QChar>
#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

class QLocale;

// The user's regional settings that the program's number, time and date
// texts follow. Read once from the system locale at start-up; tests build
// their own.
struct FormatSettings {
    QChar decimalSeparator = u'.';
    QChar timeSeparator = u':';
    bool timeLeadingZero = true;
    bool twelveHourClock = false;
    bool ampmFirst = false;
    QString amText = QStringLiteral("AM");
    QString pmText = QStringLiteral("PM");
    // Qt date pattern (d, dd, M, MM, yy, yyyy) with the separator written in.
    QString shortDatePattern = QStringLiteral("dd/MM/yyyy");

    [[nodiscard]] static FormatSettings FromLocale(const QLocale& locale);
    [[nodiscard]] static FormatSettings FromSystem();
};

// General number format: up to 15 significant digits, trailing zeros
// dropped, fixed notation from 1e-4 to below 1e15, scientific outside.
[[nodiscard]] QString FloatToStr(double value, const FormatSettings& settings);

// Fixed notation with exactly one digit after the decimal separator.
[[nodiscard]] QString FloatToStrFixed1(double value, const FormatSettings& settings);

// Spaces around the number are skipped, none may stand inside it; optional
// sign, digits with at most one (the user's) decimal separator, optional
// exponent. Anything else, or a value too large for a double, is no number.
[[nodiscard]] std::optional<double> StrToFloat(const QString& text, const FormatSettings& settings);

// Hours, minutes and seconds from the settings' clock, leading-zero and
// AM/PM choices; the long time pattern is not consulted.
[[nodiscard]] QString TimeToStr(const QTime& time, const FormatSettings& settings);

[[nodiscard]] QString DateToStr(const QDate& date, const FormatSettings& settings);

/*
 * Writes numbers, dates and times in a region's style and reads numbers back. FormatSettings,
 * filled from a locale, is passed to each conversion. Numbers go through to_chars and from_chars,
 * which know only the full stop, so the region's separator is put in after writing and taken out
 * before reading. That keeps the results independent of the C library's locale.
 */
#include "RegionalText.h"

#include <QLocale>
#include <QRegularExpression>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace {

constexpr int kSignificantDigits = 15;

QString WithDecimalSeparator(std::string text, const FormatSettings& settings)
{
    QString result = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    result.replace(u'.', settings.decimalSeparator);
    return result;
}

// "1.5e-07" -> "1.5E-7", "1e+15" -> "1E15": the exponent without plus sign
// or leading zeros.
std::string TidyExponent(const std::string& text)
{
    const auto e = text.find('e');
    if (e == std::string::npos)
        return text;
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-')
            sign = "-";
        exponent.erase(0, 1);
    }
    // "07" becomes "7"; all zeros leave a single "0".
    const auto firstDigit = exponent.find_first_not_of('0');
    exponent = firstDigit == std::string::npos ? "0" : exponent.substr(firstDigit);
    return mantissa + "E" + sign + exponent;
}

// Called before formatting, as to_chars has its own spellings for these values.
std::optional<QString> NonFinite(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    return std::nullopt;
}

// The longest fixed text asked for here has a sign, 15 digits, a point and one decimal, well
// within the buffer. A failed conversion gives an empty string.
std::string ToChars(double value, std::chars_format format, int precision)
{
    std::array<char, 64> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
    return ec == std::errc{} ? std::string(buffer.data(), end) : std::string{};
}

// Whether an out-of-range decimal number is below the smallest double
// rather than above the largest: its leading digit's power of ten is negative.
bool IsUnderflow(const std::string& integral, const std::string& fraction, const std::string& exponent)
{
    // The power of ten of the first digit that is not zero: "123" gives 2, and "0.005", with two
    // zeros in its fraction, gives -3.
    long long power = 0;
    const auto firstIntegral = integral.find_first_not_of('0');
    if (firstIntegral != std::string::npos) {
        power = static_cast<long long>(integral.size() - firstIntegral) - 1;
    } else {
        const auto firstFraction = fraction.find_first_not_of('0');
        if (firstFraction == std::string::npos)
            return true; // zero itself
        power = -static_cast<long long>(firstFraction) - 1;
    }
    // The exponent's value, however many zeros pad it; one of more than 15
    // significant digits outweighs any mantissa a text can hold.
    const bool negativeExponent = !exponent.empty() && exponent.front() == '-';
    // Skips the sign and leading zeros, so the length tested next counts significant digits only.
    const auto significant = exponent.find_first_of("123456789");
    const std::string magnitude = significant == std::string::npos ? "0" : exponent.substr(significant);
    // The cap keeps stoll from throwing on an exponent too long for a long long.
    const long long exponentValue = magnitude.size() > 15 ? 1'000'000'000'000'000LL : std::stoll(magnitude);
    power += negativeExponent ? -exponentValue : exponentValue;
    // The sign is enough because this is asked only of numbers out of range: "0.001e400" comes to
    // 397, "1e-400" to -400.
    return power < 0;
}

QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

// Starts from the defaults and replaces only what the locale supplies, so an empty locale text
// leaves a usable setting.
FormatSettings FormatSettings::FromLocale(const QLocale& locale)
{
    FormatSettings settings;
    const QString decimal = locale.decimalPoint();
    if (!decimal.isEmpty())
        settings.decimalSeparator = decimal.front();

    const QString timePattern = locale.timeFormat(QLocale::ShortFormat);
    const auto hour = timePattern.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (hour >= 0) {
        // Two equal letters, as in "HH:mm", mean a padded hour; "h:mm" does not. The size test
        // comes first so that at(hour + 1) stays inside the pattern.
        settings.timeLeadingZero =
            timePattern.mid(hour, 2).size() == 2 && timePattern.at(hour + 1) == timePattern.at(hour);
        // The first mark after the hour that is not quoted text or a space
        // ("HH 'h' mm" has none): else the colon.
        QString unquoted = timePattern.mid(hour);
        unquoted.remove(QRegularExpression(QStringLiteral("'[^']*'")));
        // In "HH:mm" this finds the colon. In "HH 'h' mm", with the quoted part gone, it finds the
        // letter m, which is refused below.
        const auto mark = unquoted.indexOf(QRegularExpression(QStringLiteral("[^hH\\s]")));
        settings.timeSeparator = mark >= 0 && !unquoted.at(mark).isLetter() ? unquoted.at(mark) : QChar(u':');
    }
    const auto ampm = timePattern.indexOf(QRegularExpression(QStringLiteral("[aA]")));
    settings.twelveHourClock = ampm >= 0;
    // Both positions must be found, since a missing one is -1 and would compare as first.
    settings.ampmFirst = ampm >= 0 && hour >= 0 && ampm < hour;
    if (!locale.amText().isEmpty())
        settings.amText = locale.amText();
    if (!locale.pmText().isEmpty())
        settings.pmText = locale.pmText();

    // The C locale (no LANG, as on many servers) would write the month's
    // name; the short date stays numeric there.
    const QString datePattern = locale.dateFormat(QLocale::ShortFormat);
    if (locale.language() == QLocale::C)
        settings.shortDatePattern = QStringLiteral("yyyy-MM-dd");
    else if (!datePattern.isEmpty())
        settings.shortDatePattern = datePattern;
    return settings;
}

FormatSettings FormatSettings::FromSystem() { return FromLocale(QLocale::system()); }

QString FloatToStr(double value, const FormatSettings& settings)
{
    if (const auto special = NonFinite(value))
        return *special;
    return WithDecimalSeparator(TidyExponent(ToChars(value, std::chars_format::general, kSignificantDigits)),
                                settings);
}

// One decimal even for whole numbers: 20 gives "20.0", with the region's separator.
QString FloatToStrFixed1(double value, const FormatSettings& settings)
{
    if (const auto special = NonFinite(value))
        return *special;
    // Beyond fifteen digits fixed notation gives way to the general format.
    if (std::fabs(value) >= 1e15)
        return FloatToStr(value, settings);
    return WithDecimalSeparator(ToChars(value, std::chars_format::fixed, 1), settings);
}

// Only the given separator is accepted: with a comma set, "21.5" stops at the full stop and gives
// nothing. Only plain spaces are trimmed, and thousands marks are refused.
std::optional<double> StrToFloat(const QString& text, const FormatSettings& settings)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;

    // Rebuild the number in the C form that from_chars reads, checking the
    // grammar on the way: [sign] digits [sep digits] [(E|e) [sign] digits].
    qsizetype i = begin;
    // ASCII digits only, so the cast to char below loses nothing.
    const auto isDigit = [&](qsizetype at) { return at < end && text.at(at) >= u'0' && text.at(at) <= u'9'; };
    const auto takeDigits = [&](std::string& into) {
        for (; isDigit(i); ++i)
            into += static_cast<char>(text.at(i).unicode());
    };
    bool negative = false;
    if (i < end && (text.at(i) == u'+' || text.at(i) == u'-'))
        negative = text.at(i++) == u'-';
    std::string integral;
    std::string fraction;
    takeDigits(integral);
    if (i < end && text.at(i) == settings.decimalSeparator) {
        ++i;
        takeDigits(fraction);
    }
    // "5," and ",5" are numbers; a separator alone is not.
    if (integral.empty() && fraction.empty())
        return std::nullopt;
    std::string exponent;
    if (i < end && (text.at(i) == u'E' || text.at(i) == u'e')) {
        ++i;
        if (i < end && (text.at(i) == u'+' || text.at(i) == u'-'))
            exponent += static_cast<char>(text.at(i++).unicode());
        // Remembers whether a sign was taken, so that "1E" and "1E+" are both refused for want of
        // a digit.
        const auto signLength = exponent.size();
        takeDigits(exponent);
        if (exponent.size() == signLength)
            return std::nullopt;
    }
    if (i != end)
        return std::nullopt;

    // A leading plus is dropped because from_chars refuses it; one in the exponent is allowed.
    // With a comma set, "+,5E+2" becomes "0.5e+2".
    const std::string plain = (negative ? "-" : "") + (integral.empty() ? "0" : integral) + "." + fraction +
                              (exponent.empty() ? "" : "e" + exponent);
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ptr != plain.data() + plain.size())
        return std::nullopt;
    // from_chars leaves value untouched here, so the zero and its sign have to be supplied:
    // "-1E-400" gives -0.0 and "1E400" nothing.
    if (ec == std::errc::result_out_of_range) {
        // Too small to represent rounds to zero; too large is no number.
        return IsUnderflow(integral, fraction, exponent) ? std::optional(negative ? -0.0 : 0.0)
                                                         : std::nullopt;
    }
    if (ec != std::errc{} || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString TimeToStr(const QTime& time, const FormatSettings& settings)
{
    int hour = time.hour();
    if (settings.twelveHourClock) {
        // Hours 0 and 12 both show as 12, and 13 as 1.
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    QString text = settings.timeLeadingZero ? TwoDigits(hour) : QString::number(hour);
    text +=
        settings.timeSeparator + TwoDigits(time.minute()) + settings.timeSeparator + TwoDigits(time.second());
    if (settings.twelveHourClock) {
        // Uses the time's own hour, as the reduced one no longer tells morning from afternoon:
        // 13:05:09 can become "1:05:09 PM".
        const QString& marker = time.hour() < 12 ? settings.amText : settings.pmText;
        text = settings.ampmFirst ? marker + u' ' + text : text + u' ' + marker;
    }
    return text;
}

// An invalid date gives an empty string.
QString DateToStr(const QDate& date, const FormatSettings& settings)
{
    return date.toString(settings.shortDatePattern);
}

// StrToFloat against an independent reference: a regular expression for the
// grammar and strtod (in the C locale, so with a full stop) for the value.
// They must agree on every accept/reject and on every value.

#include "RegionalText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

namespace {

std::optional<double> Reference(const std::string& text)
{
    static const std::regex grammar(R"(^ *[+-]?([0-9]+(,[0-9]*)?|,[0-9]+)([eE][+-]?[0-9]+)? *$)");
    if (!std::regex_match(text, grammar))
        return std::nullopt;
    std::string c = text;
    for (char& ch : c)
        if (ch == ',')
            ch = '.';
    errno = 0;
    const double value = std::strtod(c.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(value))
        return std::nullopt;
    return value;
}

// Inputs starting with 0x01 are a recipe for the long numbers raw bytes
// rarely reach: a mantissa of hundreds of digits, a fraction of hundreds
// of zeros, an exponent padded with hundreds of zeros.
//   01 SIGN INTEGRAL/4 ZEROS/2 EXPSIGN PADDING/2 EXPONENT-DIGITS...
std::string FromRecipe(const std::uint8_t* data, std::size_t size)
{
    std::string text = (data[1] & 1) != 0 ? "-" : "";
    text += std::string(data[2] * 4u, '1');
    text += "," + std::string(data[3] * 2u, '0') + "1e";
    text += (data[4] & 1) != 0 ? '-' : '+';
    text += std::string(data[5] * 2u, '0');
    for (std::size_t i = 6; i < size; ++i)
        text += static_cast<char>('0' + data[i] % 10);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = size >= 7 && data[0] == 0x01
                                 ? FromRecipe(data, size)
                                 : std::string(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos)
        return 0;
    FormatSettings comma;
    comma.decimalSeparator = u',';
    const auto ours =
        StrToFloat(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())), comma);
    const auto reference = Reference(text);
    if (ours.has_value() != reference.has_value())
        std::abort();
    if (ours && *ours != *reference && !(std::isnan(*ours) && std::isnan(*reference)))
        std::abort();
    return 0;
}

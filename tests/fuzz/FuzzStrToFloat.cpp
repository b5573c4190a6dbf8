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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos)
        return 0;
    FormatSettings comma;
    comma.decimalSeparator = u',';
    const auto ours = StrToFloat(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())), comma);
    const auto reference = Reference(text);
    if (ours.has_value() != reference.has_value())
        std::abort();
    if (ours && *ours != *reference && !(std::isnan(*ours) && std::isnan(*reference)))
        std::abort();
    return 0;
}

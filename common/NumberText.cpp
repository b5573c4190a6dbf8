#include "NumberText.h"

#include <algorithm>
#include <string>

std::optional<double> ParseStoredTemperature(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // What the programs write, and nothing else: an optional minus, digits,
    // then at most one separator (full stop or comma) followed by digits.
    // The Grafana query in docs/ applies the same rule.
    std::size_t at = text.starts_with('-') ? 1 : 0;
    const auto digits = [&text, &at] {
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        return at > first;
    };
    if (text.size() > 32 || !digits())
        return std::nullopt;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        if (!digits())
            return std::nullopt;
    }
    if (at != text.size())
        return std::nullopt;
    std::string number(text);
    std::replace(number.begin(), number.end(), ',', '.');
    return ParseNumber<double>(number);
}

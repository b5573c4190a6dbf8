#pragma once

#include <charconv>
#include <optional>
#include <string_view>

// The whole of text as a number of type T, as std::from_chars reads it:
// digits, a leading minus only, no spaces; nothing for anything else.
template <typename T> [[nodiscard]] std::optional<T> ParseNumber(std::string_view text)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A temperature text as the programs store it, with a comma or a full stop
// ("21,5", "-0.5", "20"), spaces around allowed; nothing when it is not
// such a number.
[[nodiscard]] std::optional<double> ParseStoredTemperature(std::string_view text);

/*
 * Builds separate JSON fragments as UTF-8 text, keeping no state between calls.
 */
#include "JsonText.h"

#include <charconv>
#include <cstdio>

namespace JsonText {

std::string String(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::string json = "\"";
    json.reserve(static_cast<std::size_t>(utf8.size()) + 2);
    // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are all 0x80 or
    // above, so none matches a case here.
    for (const char c : utf8) {
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            // Where char is signed, such bytes are negative; without the cast they would pass for
            // control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                json += escaped;
            } else {
                json += c;
            }
        }
    }
    return json + '"';
}

std::string Number(double value)
{
    char digits[32];
    // to_chars writes no terminating zero, so the string is cut at end.
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    return error == std::errc() ? std::string(digits, end) : std::string("null");
}

std::string Integer(std::int64_t value) { return std::to_string(value); }

} // namespace JsonText

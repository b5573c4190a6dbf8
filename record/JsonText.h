#pragma once

#include <QString>

#include <cstdint>
#include <string>

// Pieces of the JSON answers, written as the summary's are: numbers in
// their shortest exact form, strings escaped.
namespace JsonText {

[[nodiscard]] std::string String(const QString& text);
[[nodiscard]] std::string Number(double value);
[[nodiscard]] std::string Integer(std::int64_t value);

} // namespace JsonText

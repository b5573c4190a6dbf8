#pragma once

#include <QString>

#include <optional>

// What people call a thermometer ("Chambre froide 1") and where it hangs
// ("Cuisine, sous-sol"): kept beside its record, shown wherever the record
// is, always as text. An empty place is none.
struct ThermometerName {
    QString name;
    QString place;
    friend bool operator==(const ThermometerName&, const ThermometerName&) = default;
};

// The most characters a name or a place holds.
inline constexpr int kMostNameCharacters = 80;

// Why the text cannot be a name or a place (too long, a control character,
// for a name: empty), in one line; nothing when it can. what: "name".
[[nodiscard]] std::optional<QString> NameProblem(const QString& text, const char* what, bool mayBeEmpty);
// The same rule for any text people type that is stored and shown as it
// is (an acknowledgement's name and comment), at most mostCharacters long.
[[nodiscard]] std::optional<QString> PlainTextProblem(const QString& text, const QString& what,
                                                      int mostCharacters, bool mayBeEmpty = false);

#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <variant>

// The public keys a verifier trusts, by the chain each signs: read from a
// file the inspector keeps, never from the database, whose rows anyone with
// its password could write. One key a line, as --seal-public-key prints it
// ("ed25519:BASE64" and, after a space, anything: the chain, a host's name);
// blank lines and lines from # on are skipped.
using TrustedKeys = std::map<QByteArray, QByteArray>;

// The keys in the file, or why not, with the line that is not a key.
[[nodiscard]] std::variant<TrustedKeys, QString> ReadTrustedKeys(const QString& path);
// The same from the file's text; source names it in the reason.
[[nodiscard]] std::variant<TrustedKeys, QString> ParseTrustedKeys(const QByteArray& text,
                                                                  const QString& source);

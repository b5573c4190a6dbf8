#pragma once

#include <QString>

#include <optional>

// The addresses the programs' HTTP servers listen on: IPv4 ADDRESS:PORT,
// since Debian's build of the HTTP library has no IPv6, and no name to look
// up.
namespace ListenAddress {

[[nodiscard]] bool IsValid(const QString& address);

// Why nothing can listen there now, in the operator's terms: the library
// says only that it could not bind. inUseAdvice follows "in use by another
// program". Nothing when a socket can be bound there.
[[nodiscard]] std::optional<QString> WhyCannotListen(const QString& address, const QString& inUseAdvice);

} // namespace ListenAddress

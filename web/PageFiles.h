#pragma once

#include "WebApi.h"

#include <QByteArray>

#include <optional>

// The page's files, built into the program (no file of the host is ever
// served), each with its gzip form made at build time and a strong ETag of
// its bytes: a browser that has the file is told so (304), one that takes
// gzip gets it compressed.
// The answer for path, or nothing when no file of the page has that path.
[[nodiscard]] std::optional<WebAnswer> PageFile(const WebRequest& request);

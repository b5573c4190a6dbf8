#pragma once

#include <QString>

// The system's text for an errno value ("No space left on device"), safe
// on any thread, unlike strerror.
[[nodiscard]] QString ErrorText(int code);

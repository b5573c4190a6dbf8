/*
 * Gives errno values their text through the standard library's generic category.
 */
#include "ErrorText.h"

#include <system_error>

QString ErrorText(int code) { return QString::fromStdString(std::generic_category().message(code)); }

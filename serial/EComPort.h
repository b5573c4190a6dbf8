#pragma once

#include "LinkInterfaces.h"

#include <QString>

// The one error type of the serial component: a message such as
// "Unable to open com port (win error code: 2)".
class EComPort : public PortError {
public:
    EComPort(const QString& what, int systemError);

    [[nodiscard]] QString Message() const { return QString::fromUtf8(this->what()); }
    [[nodiscard]] int SystemError() const { return m_systemError; }

private:
    int m_systemError;
};

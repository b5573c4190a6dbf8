#include "EComPort.h"

EComPort::EComPort(const QString& what, int systemError)
    : std::runtime_error(
          QStringLiteral("%1 (win error code: %2)").arg(what).arg(systemError).toStdString())
    , m_systemError(systemError)
{
}

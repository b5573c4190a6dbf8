/*
 * Puts the error number into the message and keeps it too.
 */
#include "EComPort.h"

EComPort::EComPort(const QString& what, int systemError)
    : PortError(QStringLiteral("%1 (win error code: %2)").arg(what).arg(systemError).toStdString())
    , m_systemError(systemError)
{
}

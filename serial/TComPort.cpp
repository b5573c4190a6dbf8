#include "TComPort.h"

#include "EComPort.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <climits>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr std::chrono::milliseconds kWriteTimeoutPerByte{100};
constexpr std::chrono::milliseconds kWriteTimeoutConstant{1000};

const QString kOpenFailed = QStringLiteral("Unable to open com port");
const QString kSettingsFailed = QStringLiteral("SetCommState function failed");
const QString kWriteFailed = QStringLiteral("WriteFile function failed");
const QString kReadFailed = QStringLiteral("ReadFile function failed");

} // namespace

TComPort::TComPort(QObject* parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &TComPort::DeliverRxChar);
    connect(m_port, &QSerialPort::errorOccurred, this, &TComPort::OnPortError);
}

TComPort::~TComPort() { m_port->close(); }

bool TComPort::Connected() const { return m_port->isOpen() || m_lineDown; }

void TComPort::OnPortError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    // A hung-up line keeps reporting itself readable; stop watching it, but
    // not from inside the port's own notification.
    QTimer::singleShot(0, this, [this] {
        if (!m_port->isOpen())
            return;
        m_port->close();
        m_lineDown = true;
        emit RxEmpty();
    });
}

QString TComPort::SystemLocation(const QString& portName)
{
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = comName.match(portName);
    if (!match.hasMatch())
        return portName;
#ifdef Q_OS_WIN
    return portName;
#else
    return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
#endif
}

int TComPort::SystemError() const
{
    // QSerialPort keeps the system's error number to itself; these are the
    // numbers its error kinds come from.
    switch (m_port->error()) {
    case QSerialPort::DeviceNotFoundError: return ENOENT;
    case QSerialPort::PermissionError: return EACCES;
    case QSerialPort::OpenError: return EBUSY;
    case QSerialPort::UnsupportedOperationError: return EINVAL;
    case QSerialPort::TimeoutError: return ETIMEDOUT;
    case QSerialPort::NotOpenError: return EBADF;
    default: return EIO;
    }
}

int TComPort::OpenFailureCode() const
{
#ifdef Q_OS_UNIX
    // The port's error kinds do not tell a line another program holds (its
    // lock file, or an exclusive open) from one this user may not open. The
    // system's own answer to a plain open does, for all but the lock file.
    const QString location = SystemLocation(m_settings.port);
    const QByteArray path =
        QFile::encodeName(location.startsWith(u'/') ? location : QStringLiteral("/dev/") + location);
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    // It opens for anyone but this port: another program has locked it.
    if (m_port->error() == QSerialPort::PermissionError)
        return EBUSY;
#endif
    return SystemError();
}

void TComPort::SetConnected(bool connected)
{
    if (connected == Connected())
        return;
    if (!connected) {
        m_port->close();
        m_lineDown = false;
        m_deliveryDue = false;
        emit ConnectionChanged(false);
        emit TxEmpty();
        emit RxEmpty();
        return;
    }

    m_port->setPortName(SystemLocation(m_settings.port));
    if (!m_port->open(QIODevice::ReadWrite))
        throw EComPort(kOpenFailed, OpenFailureCode());
    ApplySettings();
    // What waits on the line was sent before this program asked anything:
    // the device's answer to a program that closed the port first would
    // otherwise be read as the answer to this one's first request.
    m_port->clear(QSerialPort::Input);
    emit ConnectionChanged(true);
}

void TComPort::ApplySettings()
{
    const bool applied = m_port->setBaudRate(m_settings.baudRate) &&
                         m_port->setDataBits(m_settings.dataBits) && m_port->setParity(m_settings.parity) &&
                         m_port->setStopBits(m_settings.stopBits) &&
                         m_port->setFlowControl(m_settings.flowControl);
    if (!applied) {
        const int error = SystemError();
        m_port->close();
        throw EComPort(kSettingsFailed, error);
    }
    // DTR and RTS stay low. A pseudo-terminal has no modem lines and refuses
    // both; that must not keep it from opening.
    m_port->setDataTerminalReady(false);
    if (m_settings.flowControl != QSerialPort::HardwareControl)
        m_port->setRequestToSend(false);
    m_port->clearError();
}

int TComPort::Write(const void* buffer, int count)
{
    if (m_lineDown)
        throw EComPort(kWriteFailed, EIO);
    if (!Connected())
        throw EComPort(kWriteFailed, EBADF);
    emit TxStarted();
    m_writing = true;
    const qint64 queued = m_port->write(static_cast<const char*>(buffer), count);
    const auto timeout = kWriteTimeoutPerByte * count + kWriteTimeoutConstant;
    bool failed = queued < 0;
    if (!failed && m_port->bytesToWrite() > 0 &&
        !m_port->waitForBytesWritten(static_cast<int>(timeout.count()))) {
        if (m_port->error() == QSerialPort::TimeoutError) {
            // Like a time-out on the line: the rest of the frame is dropped.
            m_port->clear(QSerialPort::Output);
            m_port->clearError();
        } else {
            failed = true;
        }
    }
    m_writing = false;
    const int error = failed ? SystemError() : 0;
    if (failed) {
        m_port->clear(QSerialPort::Output);
        m_port->clearError();
    }
    emit TxEmpty();
    // Bytes that came in while the write waited are reported now, outside it.
    if (m_deliveryDue)
        ScheduleDelivery();
    if (failed)
        throw EComPort(kWriteFailed, error);
    return static_cast<int>(queued);
}

int TComPort::Read(void* buffer, int count)
{
    if (m_lineDown)
        throw EComPort(kReadFailed, EIO);
    if (!Connected())
        throw EComPort(kReadFailed, EBADF);
    const qint64 read = m_port->read(static_cast<char*>(buffer), count);
    if (read < 0)
        throw EComPort(kReadFailed, SystemError());
    m_readDuringDelivery += read;
    if (m_port->bytesAvailable() == 0)
        emit RxEmpty();
    return static_cast<int>(read);
}

void TComPort::ScheduleDelivery() { QTimer::singleShot(0, this, &TComPort::DeliverRxChar); }

void TComPort::DeliverRxChar()
{
    if (m_delivering || m_writing) {
        // Never nested: report these bytes once the running code is done.
        m_deliveryDue = true;
        return;
    }
    m_deliveryDue = false;
    if (!m_port->isOpen())
        return;
    const qint64 waiting = m_port->bytesAvailable();
    if (waiting <= 0)
        return;

    emit RxStarted();
    m_delivering = true;
    m_readDuringDelivery = 0;
    emit RxChar(static_cast<int>(std::min<qint64>(waiting, INT_MAX)));
    m_delivering = false;

    // The port does not signal again for bytes that arrived while the
    // receiver ran, so look for them here. A receiver that read nothing is
    // not called again until more bytes come.
    const bool consumed = m_readDuringDelivery > 0;
    if (m_port->isOpen() && m_port->bytesAvailable() > 0 && (consumed || m_deliveryDue))
        ScheduleDelivery();
    m_deliveryDue = false;
}

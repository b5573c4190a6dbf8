#pragma once

#include <QSerialPort>
#include <QString>

// The line settings the operator chooses in the setup dialog, applied to
// the port together when it opens.
struct ComPortSettings {
    // "COMn" or a device path; see TComPort::SystemLocation.
    QString port = QStringLiteral("COM1");
    qint32 baudRate = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;

    friend bool operator==(const ComPortSettings&, const ComPortSettings&) = default;
};

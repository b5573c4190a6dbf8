#pragma once

#include "ComPortSettings.h"

#include <QObject>
#include <QSerialPort>

// The serial port as the program sees it: open/close, a blocking write with
// a time-out, a read that never waits, and a notification on the UI thread
// whenever bytes are waiting. Notifications are handed over one at a time:
// while a receiver of RxChar runs, even inside a modal dialog it opened, no
// second RxChar starts; bytes that arrive meanwhile are reported once it has
// returned. Failures throw EComPort.
class TComPort : public QObject {
    Q_OBJECT

public:
    explicit TComPort(QObject* parent = nullptr);
    ~TComPort() override;
    Q_DISABLE_COPY_MOVE(TComPort)

    [[nodiscard]] bool Connected() const;
    // Opening applies the current settings; closing discards unread bytes.
    void SetConnected(bool connected);

    [[nodiscard]] ComPortSettings Settings() const { return m_settings; }
    // Taken into use the next time the port opens.
    void SetSettings(const ComPortSettings& settings) { m_settings = settings; }

    // Returns when the bytes are written or the time-out (100 ms per byte
    // plus 1000 ms) has run out; the count handed over is returned.
    int Write(const void* buffer, int count);
    // Copies up to count bytes already received; never waits.
    int Read(void* buffer, int count);

    // "COM3" names /dev/ttyS2 on Linux; anything else is used as it is.
    [[nodiscard]] static QString SystemLocation(const QString& portName);

signals:
    void RxChar(int count);
    // For the indicators.
    void ConnectionChanged(bool connected);
    void TxStarted();
    void TxEmpty();
    void RxStarted();
    void RxEmpty();

private:
    void DeliverRxChar();
    void OnPortError(QSerialPort::SerialPortError error);
    void ScheduleDelivery();
    void ApplySettings();
    [[nodiscard]] int SystemError() const;
    // The system's error number for a port that would not open.
    [[nodiscard]] int OpenFailureCode() const;

    QSerialPort* m_port;
    ComPortSettings m_settings;
    // The device went away under an open port: the port stays "open" for the
    // program, as on the old platform, and every write or read fails until
    // the operator closes it.
    bool m_lineDown = false;
    bool m_delivering = false;
    bool m_writing = false;
    bool m_deliveryDue = false;
    qint64 m_readDuringDelivery = 0;
};

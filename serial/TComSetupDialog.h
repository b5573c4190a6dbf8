#pragma once

#include "ComPortSettings.h"

#include <QDialog>

class QComboBox;
class TComPort;

// "Setup": six lists showing the port's current settings. The caller reads
// the chosen settings back with Settings() after OK.
class TComSetupDialog : public QDialog {
    Q_OBJECT

public:
    explicit TComSetupDialog(const ComPortSettings& current, QWidget* parent = nullptr);

    [[nodiscard]] ComPortSettings Settings() const;

private:
    void FillChoices(const ComPortSettings& current);
    void LayOut();

    ComPortSettings m_current;
    QComboBox* m_port;
    QComboBox* m_baudRate;
    QComboBox* m_dataBits;
    QComboBox* m_stopBits;
    QComboBox* m_parity;
    QComboBox* m_flowControl;
};

// The port's modal "Setup" dialog; OK applies all six choices together.
bool ShowSetupDialog(TComPort& port, QWidget* parent = nullptr);

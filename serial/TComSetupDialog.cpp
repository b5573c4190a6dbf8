/*
 * Builds the serial settings form from a copy of the settings and turns the state of its widgets
 * back into a new copy. The constructor creates the lists, fills and selects them, then places
 * them in the window. Settings() starts from the copy kept at construction and replaces what the
 * widgets validly hold, so an unusable entry falls back to the former value. ShowSetupDialog()
 * runs the form and hands the result to the port after OK; cancelling leaves the port's settings
 * as they were.
 */
#include "TComSetupDialog.h"

#include "TComPort.h"

#include <algorithm>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QVBoxLayout>

namespace {

// Shared by two lists. As a baud rate it is a text that does not parse as a number, as a flow
// control it carries -1; in both cases Settings() keeps the former value.
const QString kCustom = QStringLiteral("Custom");

QComboBox* MakeList(const QString& objectName, const QStringList& choices, QWidget* parent)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(objectName);
    list->addItems(choices);
    return list;
}

// The value is stored as the item's int data, where SelectData() finds it and from which
// Settings() casts it back. Value has to be named at the call, because nested braces give the
// compiler nothing to deduce it from.
template <typename Value>
void AddChoices(QComboBox* list, std::initializer_list<std::pair<QString, Value>> choices)
{
    for (const auto& [text, value] : choices)
        list->addItem(text, static_cast<int>(value));
}

// The list must be filled first. A value it does not hold selects the first entry, and that entry
// is then what Settings() returns.
void SelectData(QComboBox* list, int value)
{
    const int index = list->findData(value);
    list->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

// The lists are created with the dialog as parent, so Qt deletes them with it; LayOut() later
// moves them under the group box. The baud rates are plain texts without item data, which is why
// Settings() parses their text but reads the data of the fixed lists.
TComSetupDialog::TComSetupDialog(const ComPortSettings& current, QWidget* parent)
    : QDialog(parent)
    , m_current(current)
    , m_port(new QComboBox(this))
    , m_baudRate(MakeList(QStringLiteral("BaudRate"),
                          {kCustom, QStringLiteral("110"), QStringLiteral("300"), QStringLiteral("600"),
                           QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"),
                           QStringLiteral("9600"), QStringLiteral("14400"), QStringLiteral("19200"),
                           QStringLiteral("38400"), QStringLiteral("56000"), QStringLiteral("57600"),
                           QStringLiteral("115200"), QStringLiteral("128000"), QStringLiteral("256000")},
                          this))
    , m_dataBits(new QComboBox(this))
    , m_stopBits(new QComboBox(this))
    , m_parity(new QComboBox(this))
    , m_flowControl(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("Setup"));
    m_port->setObjectName(QStringLiteral("Port"));
    m_dataBits->setObjectName(QStringLiteral("DataBits"));
    m_stopBits->setObjectName(QStringLiteral("StopBits"));
    m_parity->setObjectName(QStringLiteral("Parity"));
    m_flowControl->setObjectName(QStringLiteral("FlowControl"));

    FillChoices(current);
    LayOut();
}

void TComSetupDialog::FillChoices(const ComPortSettings& current)
{
    // A pseudo-terminal or a link to one is not enumerated, so a path can
    // be typed; likewise a baud rate outside the list.
    m_port->setEditable(true);
    // The full device path is offered, not the short name; TComPort::SystemLocation() uses such a
    // path as it is.
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        m_port->addItem(info.systemLocation());
    // An editable list shows this text even when no entry matches, so a port that is unplugged at
    // the moment keeps its name.
    m_port->setCurrentText(current.port);
    // Wide enough for a /dev/serial/by-id/… name or a demo's link, and
    // read from its start, where such names differ least.
    m_port->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // In characters: "/dev/ttyUSB0" has 12 and gets 24, a path of 40 gets 40, one of 100 gets 64.
    // The tooltip below shows the whole path where it is cut off.
    m_port->setMinimumContentsLength(std::clamp(static_cast<int>(current.port.size()), 24, 64));
    m_port->lineEdit()->setCursorPosition(0);
    m_port->setToolTip(current.port);

    m_baudRate->setEditable(true);
    m_baudRate->setCurrentText(QString::number(current.baudRate));

    AddChoices<QSerialPort::DataBits>(m_dataBits, {{QStringLiteral("5"), QSerialPort::Data5},
                                                   {QStringLiteral("6"), QSerialPort::Data6},
                                                   {QStringLiteral("7"), QSerialPort::Data7},
                                                   {QStringLiteral("8"), QSerialPort::Data8}});
    SelectData(m_dataBits, current.dataBits);
    AddChoices<QSerialPort::StopBits>(m_stopBits, {{QStringLiteral("1"), QSerialPort::OneStop},
                                                   {QStringLiteral("1.5"), QSerialPort::OneAndHalfStop},
                                                   {QStringLiteral("2"), QSerialPort::TwoStop}});
    SelectData(m_stopBits, current.stopBits);
    AddChoices<QSerialPort::Parity>(m_parity, {{QStringLiteral("None"), QSerialPort::NoParity},
                                               {QStringLiteral("Odd"), QSerialPort::OddParity},
                                               {QStringLiteral("Even"), QSerialPort::EvenParity},
                                               {QStringLiteral("Mark"), QSerialPort::MarkParity},
                                               {QStringLiteral("Space"), QSerialPort::SpaceParity}});
    SelectData(m_parity, current.parity);
    // "Custom" leaves the flow settings as they are.
    AddChoices<int>(m_flowControl, {{QStringLiteral("Hardware"), QSerialPort::HardwareControl},
                                    {QStringLiteral("Software"), QSerialPort::SoftwareControl},
                                    {QStringLiteral("None"), QSerialPort::NoFlowControl},
                                    {kCustom, -1}});
    SelectData(m_flowControl, current.flowControl);
}

void TComSetupDialog::LayOut()
{
    auto* group = new QGroupBox(QStringLiteral(" Settings "), this);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Port"), m_port);
    form->addRow(QStringLiteral("Baud rate"), m_baudRate);
    form->addRow(QStringLiteral("Data bits"), m_dataBits);
    form->addRow(QStringLiteral("Stop bits"), m_stopBits);
    form->addRow(QStringLiteral("Parity"), m_parity);
    form->addRow(QStringLiteral("Flow control"), m_flowControl);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Enter pressed in one of the lists then confirms the dialog.
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

// Reads the widgets without changing them or the port. It works after the dialog has closed as
// well, as long as the dialog object still exists.
ComPortSettings TComSetupDialog::Settings() const
{
    ComPortSettings chosen = m_current;
    const QString port = m_port->currentText().trimmed();
    if (!port.isEmpty())
        chosen.port = port;
    bool isNumber = false;
    // "Custom", "9600x" and a number too large for int fail to parse; "0" and "-5" parse but are
    // turned down by the test below. In each case the former rate stays.
    const int baud = m_baudRate->currentText().trimmed().toInt(&isNumber);
    if (isNumber && baud > 0)
        chosen.baudRate = baud;
    // This list and the next two are not editable and SelectData() has picked an entry in them, so
    // the data is one of the values FillChoices() put in and the cast is valid.
    chosen.dataBits = static_cast<QSerialPort::DataBits>(m_dataBits->currentData().toInt());
    chosen.stopBits = static_cast<QSerialPort::StopBits>(m_stopBits->currentData().toInt());
    chosen.parity = static_cast<QSerialPort::Parity>(m_parity->currentData().toInt());
    // The -1 of "Custom" must not reach the cast: the test below skips it and the mode from
    // m_current remains.
    const int flow = m_flowControl->currentData().toInt();
    if (flow >= 0)
        chosen.flowControl = static_cast<QSerialPort::FlowControl>(flow);
    return chosen;
}

// The port is held by reference while exec() runs its own event loop, so it must outlive the
// dialog. SetSettings() merely stores the choices; a port that is open goes on with its old ones
// until it is opened again.
bool ShowSetupDialog(TComPort& port, QWidget* parent)
{
    TComSetupDialog dialog(port.Settings(), parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    port.SetSettings(dialog.Settings());
    return true;
}

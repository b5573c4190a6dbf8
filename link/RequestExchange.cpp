#include "RequestExchange.h"

#include "Messages.h"

#include <algorithm>
#include <vector>

bool LinkState::AnyPending() const
{
    return PendingTemp != 0 || PendingReadTH != 0 || PendingReadTL != 0 || PendingWriteTH != 0 ||
           PendingWriteTL != 0;
}

void LinkState::ClearPendingFlags()
{
    PendingTemp = PendingReadTH = PendingReadTL = PendingWriteTH = PendingWriteTL = 0;
}

RequestExchange::RequestExchange(IPort& port, ITimer& timer1, IMessageBox& messages,
                                 IEditBox& editTH, IEditBox& editTL,
                                 const FormatSettings& settings)
    : m_port(port)
    , m_timer1(timer1)
    , m_messages(messages)
    , m_editTH(editTH)
    , m_editTL(editTL)
    , m_settings(settings)
{
}

bool RequestExchange::PortConnected() const { return m_port.Connected(); }

void RequestExchange::SetFrame(Command command, BytePair data)
{
    m_state.RequestFrame = {static_cast<std::uint8_t>(command), data.first, data.second};
    // A byte left over from an earlier reply must not be taken as the first
    // byte of the answer to this request.
    m_loneByte.reset();
}

void RequestExchange::SetOnlyPending(Command command)
{
    m_state.ClearPendingFlags();
    switch (command) {
    case Command::ReadTemperature: m_state.PendingTemp = 1; break;
    case Command::ReadTH: m_state.PendingReadTH = 1; break;
    case Command::ReadTL: m_state.PendingReadTL = 1; break;
    case Command::WriteTH: m_state.PendingWriteTH = 1; break;
    case Command::WriteTL: m_state.PendingWriteTL = 1; break;
    }
}

void RequestExchange::SendTemperaturePoll()
{
    SetFrame(Command::ReadTemperature, {0x00, 0x00});
    m_port.Write(m_state.RequestFrame.data(), static_cast<int>(m_state.RequestFrame.size()));
    SetOnlyPending(Command::ReadTemperature);
}

void RequestExchange::SendThermostatRequest(Command command, BytePair data)
{
    SetFrame(command, data);
    SetOnlyPending(command);
    m_port.Write(m_state.RequestFrame.data(), static_cast<int>(m_state.RequestFrame.size()));
}

void RequestExchange::ClearPending()
{
    m_state.ClearPendingFlags();
    m_loneByte.reset();
}

void RequestExchange::ComPort1RxChar(int count)
{
    m_timer1.SetEnabled(false);
    try {
        std::vector<std::uint8_t> received(static_cast<std::size_t>(std::max(count, 0)));
        const int read = m_port.Read(received.data(), count);
        received.resize(static_cast<std::size_t>(std::clamp(read, 0, count)));
        if (m_loneByte) {
            received.insert(received.begin(), *m_loneByte);
            m_loneByte.reset();
        }
        if (received.size() == 1) {
            // Half a reply: the second byte comes with the next notification.
            m_loneByte = received.front();
        } else if (received.size() >= 2) {
            // Bytes beyond the first two are dropped with the buffer.
            HandleReply(received[0], received[1]);
            m_state.ClearPendingFlags();
        }
    } catch (...) {
        m_messages.MessageBox(Messages::kReceptionError, Messages::kCaptionReplyFailed);
    }
    m_timer1.SetEnabled(true);
}

double RequestExchange::Decode(std::uint8_t b0, std::uint8_t b1)
{
    FillFromReply(m_state.Bits, b0, b1);
    return BitsToCelsius(m_state.Bits);
}

void RequestExchange::HandleReply(std::uint8_t b0, std::uint8_t b1)
{
    const bool acknowledged = b0 == 0x00 && b1 == 0x00;
    if (m_state.PendingReadTH != 0) {
        m_state.ValueTH = Decode(b0, b1);
        m_editTH.SetText(FloatToStr(m_state.ValueTH, m_settings));
    } else if (m_state.PendingReadTL != 0) {
        m_state.ValueTL = Decode(b0, b1);
        m_editTL.SetText(FloatToStr(m_state.ValueTL, m_settings));
    } else if (m_state.PendingTemp != 0) {
        m_state.Temperature = Decode(b0, b1);
        m_state.ReceptionMark =
            m_state.ReceptionMark == QStringLiteral(" ") ? QStringLiteral("*") : QStringLiteral(" ");
    } else if (m_state.PendingWriteTH != 0) {
        if (!acknowledged)
            m_messages.MessageBox(Messages::kReceptionError, Messages::kCaptionWriteTHAck);
    } else if (m_state.PendingWriteTL != 0) {
        if (!acknowledged)
            m_messages.MessageBox(Messages::kReceptionError, Messages::kCaptionWriteTLAck);
    }
}

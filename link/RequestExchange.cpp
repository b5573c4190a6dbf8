/*
 * Sends the thermometer one 3-byte request at a time and turns its two-byte reply into a report to
 * the observers. A send fills the frame and sets one pending flag; BytesArrived later puts the
 * reply's two bytes together, and HandleReply goes by that flag to decide what they mean, since
 * the bytes themselves do not say. Both sides share one LinkState, so a new send replaces the
 * request before it, answered or not.
 */
#include "RequestExchange.h"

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

RequestExchange::RequestExchange(IPort& port, ITimer& timer1, const FormatSettings& settings)
    : m_port(port)
    , m_timer1(timer1)
    , m_settings(settings)
{
}

void RequestExchange::AddObserver(ILinkObserver& observer) { m_observers.push_back(&observer); }

// Report walks a copy of this list, so an observer removed while an event is being reported may
// still be told of that event.
void RequestExchange::RemoveObserver(ILinkObserver& observer) { std::erase(m_observers, &observer); }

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

void RequestExchange::BytesArrived(int count)
{
    // Keeps a tick from replacing the frame and flags while this reply is handled, even if an
    // observer holds the call with a box. Enabling it again below starts a full interval before
    // the next poll.
    m_timer1.SetEnabled(false);
    try {
        std::vector<std::uint8_t> received(static_cast<std::size_t>(std::max(count, 0)));
        const int read = m_port.Read(received.data(), count);
        received.resize(static_cast<std::size_t>(std::clamp(read, 0, count)));
        if (m_loneByte) {
            // Joins a reply split over two notifications: 0x00 kept from the first and 0x32 from
            // the second give HandleReply(0x00, 0x32).
            received.insert(received.begin(), *m_loneByte);
            m_loneByte.reset();
        }
        if (received.size() == 1) {
            // Half a reply: the second byte comes with the next notification.
            m_loneByte = received.front();
        } else if (received.size() >= 2) {
            // Bytes beyond the first two are dropped with the buffer.
            HandleReply(received[0], received[1]);
            // Cleared only after the report, so observers can still see which request was
            // answered; a lone byte leaves the flag set for its second half.
            m_state.ClearPendingFlags();
        }
    } catch (...) {
        // Any failure whatever its kind (the read, the buffer, an observer's
        // box) ends here, and the timer below starts again all the same.
        Report(&ILinkObserver::RequestFailed, RequestFailure::ReplyUnreadable);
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
    // With no flag set, no branch is taken and the reply is dropped unreported.
    if (m_state.PendingReadTH != 0 || m_state.PendingReadTL != 0) {
        const Threshold which = m_state.PendingReadTH != 0 ? Threshold::TH : Threshold::TL;
        m_state.Value(which) = Decode(b0, b1);
        // A first byte of, say, 0x05 does not stop the value being stored; ReplyIsNoise tells
        // observers of it during this report only.
        m_replyIsNoise = b0 > 1;
        Report(&ILinkObserver::ThresholdKnown, which, m_state.Value(which));
        m_replyIsNoise = false;
    } else if (m_state.PendingTemp != 0) {
        m_state.Temperature = Decode(b0, b1);
        // Flips at each poll reply, so an answer shows even when the temperature has not changed.
        m_state.ReceptionMark =
            m_state.ReceptionMark == QStringLiteral(" ") ? QStringLiteral("*") : QStringLiteral(" ");
        // In UTC: every reply would otherwise look the local zone up again.
        m_lastTemperature = DecodedTemperature{m_state.Temperature, std::chrono::steady_clock::now(),
                                               QDateTime::currentDateTimeUtc(), b0};
        Report(&ILinkObserver::TemperatureDecoded, *m_lastTemperature);
    } else if (m_state.PendingWriteTH != 0) {
        Report(&ILinkObserver::ThresholdWriteAnswered, Threshold::TH, acknowledged);
    } else if (m_state.PendingWriteTL != 0) {
        Report(&ILinkObserver::ThresholdWriteAnswered, Threshold::TL, acknowledged);
    }
}

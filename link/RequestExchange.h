#pragma once

#include "LinkEvents.h"
#include "LinkInterfaces.h"
#include "RegionalText.h"
#include "TempWord.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// Command codes of the thermometer's 3-byte requests.
enum class Command : std::uint8_t {
    ReadTemperature = 0xAA,
    ReadTH = 0xA1,
    ReadTL = 0xA2,
    WriteTH = 0x01,
    WriteTL = 0x02,
};

// The protocol state shared by the poll, the reply handler and the
// thermostat requests. Flags hold 0 or 1; at most one is 1.
struct LinkState {
    std::array<std::uint8_t, 3> RequestFrame{};
    std::int32_t PendingTemp = 0;
    std::int32_t PendingReadTH = 0;
    std::int32_t PendingReadTL = 0;
    std::int32_t PendingWriteTH = 0;
    std::int32_t PendingWriteTL = 0;
    double Temperature = 0.0;
    double ValueTH = 15.0;
    double ValueTL = 10.0;
    QString ReceptionMark = QStringLiteral(" ");
    TempBits Bits{};

    [[nodiscard]] bool AnyPending() const;
    void ClearPendingFlags();
    [[nodiscard]] double& Value(Threshold which) { return which == Threshold::TH ? ValueTH : ValueTL; }
};

// One request at a time, one two-byte reply each. The reply is interpreted
// by whichever pending flag is set when it arrives, and what it meant is
// reported to the observers.
class RequestExchange {
public:
    RequestExchange(IPort& port, ITimer& timer1, const FormatSettings& settings);

    // Observers are told in the order they were added; each must outlive
    // the exchange or be removed first.
    void AddObserver(ILinkObserver& observer);
    void RemoveObserver(ILinkObserver& observer);

    [[nodiscard]] LinkState& State() { return m_state; }
    [[nodiscard]] const LinkState& State() const { return m_state; }
    [[nodiscard]] const FormatSettings& Settings() const { return m_settings; }
    [[nodiscard]] bool PortConnected() const;
    [[nodiscard]] ITimer& Timer1() { return m_timer1; }
    // The last answer to a poll, however long ago; none before the first.
    [[nodiscard]] const std::optional<DecodedTemperature>& LastTemperature() const
    {
        return m_lastTemperature;
    }

    // The temperature poll: written first, flags set only once the write
    // has returned. Throws what the port throws.
    void SendTemperaturePoll();

    // A thermostat request: flags set first, then written. Throws what the
    // port throws, leaving the flag set.
    void SendThermostatRequest(Command command, BytePair data = {0x00, 0x00});

    // The port reported count bytes waiting: read them and handle the reply.
    void BytesArrived(int count);

    // Forgets every pending request and any half-received reply.
    void ClearPending();
    // While a threshold read's answer is reported: its first byte was
    // neither 0 nor 1, so the value shown is noise, not the device's.
    [[nodiscard]] bool ReplyIsNoise() const { return m_replyIsNoise; }

    // Forgets the last answer to a poll: what a newly opened line says is
    // all that counts.
    void ForgetLastTemperature() { m_lastTemperature.reset(); }

    // Tells every observer.
    template <typename Event, typename... Args> void Report(Event event, const Args&... args)
    {
        for (ILinkObserver* observer : std::vector<ILinkObserver*>(m_observers))
            (observer->*event)(args...);
    }

private:
    void SetFrame(Command command, BytePair data);
    void SetOnlyPending(Command command);
    void HandleReply(std::uint8_t b0, std::uint8_t b1);
    double Decode(std::uint8_t b0, std::uint8_t b1);

    IPort& m_port;
    ITimer& m_timer1;
    FormatSettings m_settings;
    LinkState m_state;
    std::vector<ILinkObserver*> m_observers;
    std::optional<DecodedTemperature> m_lastTemperature;
    // The first byte of a reply whose second byte has not arrived yet.
    std::optional<std::uint8_t> m_loneByte;
    bool m_replyIsNoise = false;
};

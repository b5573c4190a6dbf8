// Feeds the reply handler arbitrary byte streams cut into arbitrary
// notifications, between polls and thermostat requests, and checks that the
// protocol state stays sane.

#include "../link/Fakes.h"
#include "RequestExchange.h"

#include <cmath>
#include <cstdlib>

// The input is read as a small program. Each operation byte, modulo 4, picks a poll, a thermostat
// request, an arrival of bytes or a switch of the port's refusal to read. The checks run after
// every operation, so an abort comes right behind the step that broke the state.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FakePort port;
    FakeTimer timer;
    FakeMessages messages;
    FakeEdit editTH;
    FakeEdit editTL;
    RequestExchange exchange(port, timer, FormatSettings{});
    FormLike form(messages, editTH, editTL, FormatSettings{});
    exchange.AddObserver(form);
    constexpr Command kCommands[] = {Command::ReadTemperature, Command::ReadTH, Command::ReadTL,
                                     Command::WriteTH, Command::WriteTL};

    std::size_t at = 0;
    bool notified = false;
    // Yields 0 once the input is spent, so an operation cut off at the end still gets its
    // arguments.
    const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
    while (at < size) {
        const std::uint8_t op = next();
        notified = false;
        switch (op % 4) {
        case 0: exchange.SendTemperaturePoll(); break;
        case 1: exchange.SendThermostatRequest(kCommands[next() % 5], {next(), next()}); break;
        case 2: {
            // A notification reports what is waiting, at least one byte.
            const int fresh = next() % 6;
            for (int i = 0; i < fresh; ++i)
                port.received.push_back(next());
            // Bytes left over from a refused read count too, so a notification can follow even
            // when fresh is 0.
            notified = !port.received.empty();
            if (notified)
                exchange.BytesArrived(static_cast<int>(port.received.size()));
            break;
        }
        // The operation byte carries the setting itself: 0x13 makes reads fail, 0x03 lets them
        // work again.
        default: port.refuseReads = (op & 0x10) != 0; break;
        }
        const LinkState& state = exchange.State();
        const int pending = state.PendingTemp + state.PendingReadTH + state.PendingReadTL +
                            state.PendingWriteTH + state.PendingWriteTL;
        // Values must lie on the half-degree grid: 21.5 doubled is 43 and passes, 21.3 doubled is
        // 42.6 and aborts. NaN aborts too, as its remainder compares unequal to 0.
        for (const double value : {state.Temperature, state.ValueTH, state.ValueTL}) {
            if (value < -128.0 || value > 127.5 || std::fmod(value * 2.0, 1.0) != 0.0)
                std::abort();
        }
        if (pending > 1 || (state.ReceptionMark != " " && state.ReceptionMark != "*") ||
            (notified && (!timer.enabled || (!port.refuseReads && !port.received.empty()))))
            std::abort();
    }
    return 0;
}

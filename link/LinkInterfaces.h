#pragma once

#include <cstdint>
#include <stdexcept>

// A refusal by the serial port, with the port's own message.
class PortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the exchange needs of the serial port. Write and Read throw a
// PortError when the port refuses them.
class IPort {
public:
    virtual ~IPort() = default;
    [[nodiscard]] virtual bool Connected() const = 0;
    // Returns once the bytes are written or the write time-out has run out.
    virtual void Write(const std::uint8_t* buffer, int count) = 0;
    // Takes up to count bytes already received; never waits for more.
    virtual int Read(std::uint8_t* buffer, int count) = 0;
};

// The 1000 ms tick that polls the device. Enabling it starts a full interval.
class ITimer {
public:
    virtual ~ITimer() = default;
    [[nodiscard]] virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

#pragma once

#include <QString>

#include <cstdint>

// What the exchange needs of the serial port. Write and Read throw the port's
// own exception type when the port refuses them.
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

// A modal box with a text, a caption and an OK button, no icon.
class IMessageBox {
public:
    virtual ~IMessageBox() = default;
    virtual void MessageBox(const QString& text, const QString& caption) = 0;
};

// One of the two threshold edit boxes.
class IEditBox {
public:
    virtual ~IEditBox() = default;
    [[nodiscard]] virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
};

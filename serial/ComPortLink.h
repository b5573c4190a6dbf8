/*
 * Forwards connection checks, writes and reads to a TComPort it does not own, which must outlive
 * it. Port errors pass through; the count Write returns is dropped.
 */
#pragma once

#include "LinkInterfaces.h"
#include "TComPort.h"

// The serial component as the thermometer link's port.
class ComPortLink : public IPort {
public:
    explicit ComPortLink(TComPort& port)
        : m_port(port)
    {
    }
    [[nodiscard]] bool Connected() const override { return m_port.Connected(); }
    void Write(const std::uint8_t* buffer, int count) override { m_port.Write(buffer, count); }
    int Read(std::uint8_t* buffer, int count) override { return m_port.Read(buffer, count); }

private:
    TComPort& m_port;
};

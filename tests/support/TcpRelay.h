#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// A relay on 127.0.0.2 in front of the suite's private server (same port,
// which the server leaves free on that address). It forwards everything,
// except that once it may cut in after the first statement that contains
// a given text: the server's answer to it is dropped together with the
// connection, or held back (the connection left hanging) until Release().
class TcpRelay {
public:
    // DropStatement: the trigger statement never reaches the server, and
    // the connection is cut.
    enum class Mode { Forward, DropAnswer, HoldAnswer, DropStatement };

    TcpRelay(std::uint16_t port, Mode mode, std::string trigger = "INSERT");
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    [[nodiscard]] bool Listening() const { return m_listener >= 0; }
    // The answer to the trigger statement has come from the server and was
    // dropped or is being held.
    [[nodiscard]] bool CutIn() const { return m_cutIn; }
    void Release() { m_release = true; }

private:
    void Serve();
    void Pump(int client);

    std::uint16_t m_port;
    Mode m_mode;
    std::string m_trigger;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_cutIn{false};
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

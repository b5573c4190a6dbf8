/*
 * Passes bytes between a client and the server on one background thread and breaks the connection
 * at a chosen point. Serve accepts clients one after the other, and Pump carries each until either
 * side closes or the relay cuts in. The test and the thread share three atomic flags: m_stop and
 * m_release go in, m_cutIn comes out.
 */
#include "TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

sockaddr_in Address(const char* ip, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

} // namespace

TcpRelay::TcpRelay(std::uint16_t port, Mode mode, std::string trigger)
    : m_port(port)
    , m_mode(mode)
    , m_trigger(std::move(trigger))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Address("127.0.0.2", port);
    if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0) {
        ::close(m_listener);
        m_listener = -1;
        return;
    }
    m_thread = std::thread(&TcpRelay::Serve, this);
}

TcpRelay::~TcpRelay()
{
    // The polls in the thread time out after 50 milliseconds, so that it gets to see the flag. The
    // listener is closed only after the join, because Serve still polls it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

void TcpRelay::Serve()
{
    while (!m_stop) {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            Pump(client); // one connection at a time is all the tests need
    }
}

void TcpRelay::Pump(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Address("127.0.0.1", m_port);
    if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    // Set from the trigger statement until the server's next bytes; m_cutIn outlasts the
    // connection, so later ones are only forwarded.
    bool triggered = false;
    std::vector<char> buffer(65536);
    while (!m_stop) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(ends, 2, 50) <= 0)
            continue;
        // Not only POLLIN counts: after a hang-up or error the read returns 0 or less, which ends
        // the loop.
        if (ends[0].revents != 0) {
            const ssize_t n = ::read(client, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            if (m_mode != Mode::Forward && !m_cutIn &&
                std::string_view(buffer.data(), static_cast<std::size_t>(n)).find(m_trigger) !=
                    std::string_view::npos)
                triggered = true;
            if (triggered && m_mode == Mode::DropStatement) {
                // Cut before the write below, so the server never gets these bytes.
                m_cutIn = true;
                break;
            }
            if (::write(server, buffer.data(), static_cast<std::size_t>(n)) != n)
                break;
        }
        if (ends[1].revents != 0) {
            const ssize_t n = ::read(server, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            if (triggered) {
                // The server has carried the statement out; its answer never
                // reaches the client.
                m_cutIn = true;
                triggered = false;
                if (m_mode == Mode::HoldAnswer) {
                    // Both sockets stay open, so the client keeps waiting for its answer. m_stop
                    // is checked too, or the destructor would wait for a Release that never comes.
                    while (!m_stop && !m_release)
                        ::usleep(10000);
                }
                break;
            }
            if (::write(client, buffer.data(), static_cast<std::size_t>(n)) != n)
                break;
        }
    }
    ::close(server);
    ::close(client);
}

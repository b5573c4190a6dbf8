#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>
#include <cstdint>

// One HTTP exchange over a plain socket, with the bytes as they were sent:
// the tests need requests no well-behaved client makes.
struct HttpReply {
    int status = 0; // 0: no status line came back
    QByteArray head;
    QByteArray body;
    // The server closed the connection after its answer (or without one).
    bool closed = false;
    // A chunked body ended with its last chunk (read as the body itself).
    bool complete = false;

    [[nodiscard]] QByteArray Header(const QByteArray& name) const;
};

// Sends the bytes to 127.0.0.1:port and reads until the server closes or
// the patience runs out.
[[nodiscard]] HttpReply Exchange(std::uint16_t port, const QByteArray& request,
                                 std::chrono::milliseconds patience = std::chrono::seconds(10));
// The body of a chunked answer; complete when its last chunk came.
[[nodiscard]] QByteArray Unchunked(const QByteArray& chunks, bool& complete);
// GET (or another method) of a path, with a Host header.
[[nodiscard]] HttpReply Request(std::uint16_t port, const QByteArray& path, const QByteArray& method = "GET",
                                std::chrono::milliseconds patience = std::chrono::seconds(10));

// A connection to 127.0.0.1:port that sends nothing; -1 when refused.
[[nodiscard]] int OpenConnection(std::uint16_t port);
// Whether the server closes the connection within the time, sending
// nothing or an answer.
[[nodiscard]] bool ClosedByPeerWithin(int fd, int milliseconds);

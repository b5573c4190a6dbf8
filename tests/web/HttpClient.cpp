/*
 * Talks to a server on the loopback address over blocking sockets, with poll keeping each wait for
 * input short enough to check a deadline. Request builds the bytes and hands them to Exchange,
 * which collects the answer, splits it at the first blank line and passes a chunked body on to
 * Unchunked. OpenConnection and ClosedByPeerWithin work as a pair for tests of idle or unfinished
 * connections.
 */
#include "HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

// Takes the first header of that name, whatever its case. Splitting at the line feed leaves a
// carriage return on each line, which trimmed() removes. An absent header gives a null array.
QByteArray HttpReply::Header(const QByteArray& name) const
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

HttpReply Exchange(std::uint16_t port, const QByteArray& request, std::chrono::milliseconds patience)
{
    HttpReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    if (fd < 0)
        return reply;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        // A refused connection also counts as closed; status stays 0.
        reply.closed = true;
        return reply;
    }
    // The server may answer and close before it has read everything.
    (void)::send(fd, request.constData(), static_cast<std::size_t>(request.size()), MSG_NOSIGNAL);
    QByteArray data;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        // Waiting in slices of 200 ms lets the loop look at the deadline, so a silent server can
        // overrun the patience by about one slice.
        if (::poll(&wait, 1, 200) <= 0)
            continue;
        char buffer[65536];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            reply.closed = true;
            break;
        }
        data.append(buffer, got);
    }
    ::close(fd);
    // Without a blank line all that came is taken as head, and the body stays empty.
    const qsizetype end = data.indexOf("\r\n\r\n");
    reply.head = end < 0 ? data : data.left(end);
    reply.body = end < 0 ? QByteArray() : data.mid(end + 4);
    // "HTTP/1.1 " is nine characters, so the three digits of the code start at index 9.
    if (reply.head.startsWith("HTTP/1."))
        reply.status = reply.head.mid(9, 3).toInt();
    if (reply.Header("Transfer-Encoding") == "chunked")
        reply.body = Unchunked(reply.body, reply.complete);
    return reply;
}

// Each round needs the size line, the data and the closing line end in full. For
// "5\r\nhello\r\n0\r\n\r\n" the first chunk ends at 1 + 2 + 5 + 2 = 10, where the next size is 0
// and sets complete. A cut or malformed chunk ends the loop with complete false and the earlier
// chunks kept.
QByteArray Unchunked(const QByteArray& chunks, bool& complete)
{
    QByteArray body;
    complete = false;
    for (qsizetype at = 0; at < chunks.size();) {
        const qsizetype lineEnd = chunks.indexOf("\r\n", at);
        if (lineEnd < 0)
            break;
        bool hex = false;
        const qsizetype size = chunks.mid(at, lineEnd - at).toLongLong(&hex, 16);
        if (!hex || lineEnd + 2 + size + 2 > chunks.size())
            break;
        if (size == 0) {
            complete = true;
            break;
        }
        body += chunks.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    return body;
}

HttpReply Request(std::uint16_t port, const QByteArray& path, const QByteArray& method,
                  std::chrono::milliseconds patience)
{
    return Exchange(port, method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", patience);
}

// The caller owns the descriptor and has to close it.
int OpenConnection(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool ClosedByPeerWithin(int fd, int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, 100) <= 0)
            continue;
        // What arrives is read and dropped; left unread, it would keep poll returning at once and
        // hide the close behind it. A reset connection counts as closed too.
        char buffer[4096];
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
    return false;
}

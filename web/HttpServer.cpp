#include "HttpServer.h"

#include "HttpErrors.h"
#include "ListenAddress.h"
#include "OperatorApi.h"
#include "WebApi.h"

#include <civetweb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

std::optional<QString> Parameter(const mg_request_info* info, const char* name)
{
    if (info->query_string == nullptr)
        return std::nullopt;
    // The query is part of a request already bounded in length.
    std::string value(HttpServer::kLongestRequest, '\0');
    const int length =
        mg_get_var(info->query_string, std::strlen(info->query_string), name, value.data(), value.size());
    if (length < 0)
        return std::nullopt;
    return QString::fromUtf8(value.data(), length);
}

// A stdio stream onto the connection, for bodies written as they are made;
// chunked, each write a chunk, where the client speaks HTTP/1.1.
struct Chunks {
    mg_connection* connection;
    bool chunked;
};

std::FILE* ConnectionStream(Chunks& chunks)
{
    cookie_io_functions_t functions{};
    functions.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
        const auto* to = static_cast<Chunks*>(cookie);
        if (to->chunked) {
            char length[24];
            const int n = std::snprintf(length, sizeof length, "%zx\r\n", size);
            if (mg_write(to->connection, length, static_cast<std::size_t>(n)) <= 0)
                return -1;
        }
        const int written = mg_write(to->connection, data, size);
        if (written <= 0 || (to->chunked && mg_write(to->connection, "\r\n", 2) <= 0))
            return -1;
        return written;
    };
    return fopencookie(&chunks, "w", functions);
}

void Send(mg_connection* connection, const WebAnswer& answer, bool withBody, bool chunked)
{
    char date[40];
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + ' ' +
                       mg_get_response_code_text(connection, answer.status) +
                       "\r\nDate: " + HttpDateNow(date) +
                       "\r\nContent-Type: " + answer.contentType.toStdString() + "\r\n";
    // A streamed body goes in chunks, so a download cut short is seen to
    // be; to an HTTP/1.0 client it ends where the connection does.
    // A 304 has no body, and says nothing of the length of one.
    if (!answer.stream && answer.status != 304)
        head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    else if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    const bool ownCaching = std::any_of(answer.headers.begin(), answer.headers.end(),
                                        [](const auto& header) { return header.first == "Cache-Control"; });
    if (!ownCaching)
        head += "Cache-Control: no-cache\r\n";
    head += "Connection: close\r\n" + std::string(kSecurityHeaders) + "\r\n";
    for (const auto& [name, value] : answer.headers)
        head += name.toStdString() + ": " + value.toStdString() + "\r\n";
    head += "\r\n";
    mg_write(connection, head.data(), head.size());
    if (!withBody)
        return;
    if (!answer.stream) {
        mg_write(connection, answer.body.data(), answer.body.size());
        return;
    }
    // A client gone mid-way only ends this answer; a body that could not
    // be written whole gets no last chunk.
    Chunks chunks{connection, chunked};
    if (std::FILE* out = ConnectionStream(chunks)) {
        const bool whole = answer.stream(out);
        if (std::fclose(out) == 0 && whole && chunked)
            mg_write(connection, "0\r\n\r\n", 5);
    }
}

// A request's body, up to the most the API takes; nothing when it holds
// more.
std::optional<QByteArray> Body(mg_connection* connection, const mg_request_info* info)
{
    constexpr int most = OperatorApi::kLongestBody;
    if (info->content_length > most)
        return std::nullopt;
    QByteArray body;
    char part[1024];
    int got = 0;
    while (body.size() <= most && (got = mg_read(connection, part, sizeof part)) > 0)
        body.append(part, got);
    if (body.size() > most)
        return std::nullopt;
    return body;
}

int Handle(mg_connection* connection, void* data)
{
    const auto* api = static_cast<const WebApi*>(data);
    const mg_request_info* info = mg_get_request_info(connection);
    WebRequest request{info->request_method, info->local_uri,
                       [info](const char* name) { return Parameter(info, name); },
                       [connection](const char* name) -> std::optional<QByteArray> {
                           const char* value = mg_get_header(connection, name);
                           return value != nullptr ? std::optional(QByteArray(value)) : std::nullopt;
                       }};
    request.remote = QString::fromLatin1(info->remote_addr);
    WebAnswer answer;
    try {
        const bool readsOnly = request.method == "GET" || request.method == "HEAD";
        const auto body = readsOnly ? std::optional<QByteArray>(QByteArray()) : Body(connection, info);
        if (body) {
            request.body = *body;
            answer = api->Answer(request);
        } else {
            answer = {413, "text/plain; charset=utf-8", "the body is too long\n"};
        }
    } catch (const std::bad_alloc&) {
        answer = {503, "text/plain; charset=utf-8", "out of memory\n"};
    }
    const bool http11 = info->http_version != nullptr && std::strcmp(info->http_version, "1.1") == 0;
    Send(connection, answer, request.method != "HEAD", http11);
    return answer.status;
}

} // namespace

std::variant<std::unique_ptr<HttpServer>, QString> HttpServer::Listen(const QString& address,
                                                                      const WebApi& api)
{
    if (const auto why = ListenAddress::WhyCannotListen(
            address, QStringLiteral("choose another with --listen 127.0.0.1:PORT")))
        return QStringLiteral("cannot listen on ") + *why;
    const std::string port = address.toStdString();
    const std::string threads = std::to_string(kThreads);
    const std::string longest = std::to_string(kLongestRequest);
    const char* options[] = {
        "listening_ports",
        port.c_str(),
        "num_threads",
        threads.c_str(),
        // Connections past the threads wait here, then in the kernel's queue.
        "connection_queue",
        "64",
        "listen_backlog",
        "128",
        // A client that sends or reads too slowly is cut off.
        "request_timeout_ms",
        "10000",
        "linger_timeout_ms",
        "1000",
        "max_request_size",
        longest.c_str(),
        "enable_keep_alive",
        "no",
        // No files, no scripts, no directory listings, no cross-site readers.
        "enable_directory_listing",
        "no",
        "cgi_pattern",
        "",
        "ssi_pattern",
        "",
        "access_control_allow_origin",
        "",
        "additional_header",
        kSecurityHeaders,
        nullptr,
    };
    mg_callbacks callbacks{};
    // Every error answer is the program's own: none echoes the request.
    callbacks.http_error = AnswerHttpError;
    // An Upgrade (to a websocket, say) is ignored, as a server may: the
    // request is answered as it would be without it, not by the library.
    callbacks.begin_request = [](mg_connection* connection) {
        if (const int refused = RefuseBodyOnRead(connection))
            return refused;
        if (mg_get_header(connection, "Upgrade") == nullptr)
            return 0;
        return Handle(connection, mg_get_user_data(mg_get_context(connection)));
    };
    mg_context* context = mg_start(&callbacks, const_cast<WebApi*>(&api), options);
    if (context == nullptr)
        return QStringLiteral("cannot listen on %1").arg(address);
    // Every path: nothing is left to the library's file serving.
    mg_set_request_handler(context, "/", Handle, const_cast<WebApi*>(&api));
    return std::make_unique<HttpServer>(Key{}, context);
}

HttpServer::~HttpServer() { mg_stop(m_context); }

#pragma once

#include <QString>

#include <memory>
#include <variant>

class WebApi;
struct mg_context;

// The API on civetweb's HTTP server, on threads of its own: a bounded
// number of connections at once, each with a time limit and a bounded
// request, no file of the host served, and the same safety headers on every
// answer, the library's own error pages included.
class HttpServer {
public:
    // Listens on an IPv4 ADDRESS:PORT; the text says why it cannot.
    [[nodiscard]] static std::variant<std::unique_ptr<HttpServer>, QString> Listen(const QString& address,
                                                                                   const WebApi& api);
    // Made by Listen() alone.
    struct Key {
        explicit Key() = default;
    };
    HttpServer(Key /*unused*/, mg_context* context)
        : m_context(context)
    {
    }
    // Waits for the requests being answered.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Connections answered at once; more wait in the queue.
    static constexpr int kThreads = 32;
    // A request line and headers past this are refused.
    static constexpr int kLongestRequest = 8192;

private:
    mg_context* m_context;
};

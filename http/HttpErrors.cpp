/*
 * Builds whole HTTP error answers as text, head and body, and writes them straight to the civetweb
 * connection. AnswerHttpError first passes the library's status through Refined, then makes the
 * status line, the body and its length from that one corrected number. RefuseBodyOnRead looks at a
 * request before it is handled and sends its 400 by the same path. Nothing is kept between calls;
 * even the date text lives in the caller's buffer.
 */
#include "HttpErrors.h"

#include <civetweb.h>

#include <cstdio>
#include <ctime>
#include <string>

// The last header has no line break after it: whoever appends the list must end it, as
// AnswerHttpError does with the blank line that closes the head.
const char kSecurityHeaders[] =
    "Content-Security-Policy: default-src 'self'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer";

// Returns text itself, so the result lasts only as long as the caller's array. A four-digit year
// makes 29 characters and the terminator, within the 40.
const char* HttpDateNow(char (&text)[40])
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The C locale's names, whatever the program's.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_year counts from 1900, so 126 prints as 2026; tm_mon and tm_wday count from 0 and index
    // the tables directly.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                  kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }

// The status the request deserves where the library's is too coarse: an
// unknown method (TRACE, BREW) on a well-formed target is 405, not 400; a
// version that is no version ("1.1x") is a malformed request, not 505.
int Refined(const mg_connection* connection, int status)
{
    const mg_request_info* info = mg_get_request_info(connection);
    if (info == nullptr)
        return status;
    const std::string method = info->request_method != nullptr ? info->request_method : "";
    const bool target = info->request_uri != nullptr && info->request_uri[0] == '/';
    if (status == 400 && target && !method.empty() && method != "GET" && method != "HEAD")
        return 405;
    const char* version = info->http_version;
    // Tested left to right, so a short text stops at its terminator and nothing past it is read.
    // "2.0" passes and keeps its 505; "1.1x" fails at the fourth character.
    const bool number = version != nullptr && Digit(version[0]) && version[1] == '.' && Digit(version[2]) &&
                        version[3] == '\0';
    if (status == 505 && !number)
        return 400;
    return status;
}

} // namespace

int AnswerHttpError(mg_connection* connection, int libraryStatus, const char* /*message*/)
{
    const int status = Refined(connection, libraryStatus);
    // The library's message may quote the request: it is not used.
    const std::string reason = mg_get_response_code_text(connection, status);
    const std::string body = std::to_string(status) + ' ' + reason + '\n';
    char date[40];
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + ' ' + reason + "\r\nDate: " + HttpDateNow(date) +
        "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nCache-Control: no-store\r\nConnection: close\r\n";
    if (status == 405)
        head += "Allow: GET, HEAD\r\n";
    head += std::string(kSecurityHeaders) + "\r\n\r\n";
    mg_write(connection, head.data(), head.size());
    mg_write(connection, body.data(), body.size());
    return 0;
}

int RefuseBodyOnRead(mg_connection* connection)
{
    const mg_request_info* info = mg_get_request_info(connection);
    if (info == nullptr || info->request_method == nullptr)
        return 0;
    const std::string method = info->request_method;
    if (method != "GET" && method != "HEAD")
        return 0;
    // A Content-Length of 0 announces no body and passes; Transfer-Encoding counts whatever its
    // value.
    const bool body = info->content_length > 0 || mg_get_header(connection, "Transfer-Encoding") != nullptr;
    if (!body)
        return 0;
    AnswerHttpError(connection, 400, nullptr);
    return 400;
}

#pragma once

struct mg_connection;

// What the programs' HTTP servers (the web page's and the logger's metrics)
// share beside the HTTP library.

// The headers every answer carries: only this host's scripts and styles,
// in no frame, posting nowhere; no type guessed but the one sent; no
// address handed on.
extern const char kSecurityHeaders[];

// The answer to a request the library itself refuses (a malformed request
// line, an unknown method, a request too long) or cannot serve: the status
// and its fixed text, the security headers and Connection: close, and not
// a word of what the client sent, which could carry a header of its own.
// For civetweb's http_error callback: 0, the answer is sent. An unknown
// method gets 405 with Allow: GET, HEAD.
int AnswerHttpError(mg_connection* connection, int status, const char* message);

// For civetweb's begin_request callback: a GET or HEAD that says it carries
// a body (Content-Length or Transfer-Encoding) is answered 400 at once, with
// Connection: close, and never handled. The library still reads what body
// comes before it closes, as long as a silent client at most (the request
// time-out). 0 for any other request, which goes on.
int RefuseBodyOnRead(mg_connection* connection);

// The Date header's value now (RFC 9110: "Tue, 29 Dec 2026 21:55:28 GMT").
[[nodiscard]] const char* HttpDateNow(char (&text)[40]);

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

// A file sent with a mail.
struct MailAttachment {
    QString name;
    QByteArray type; // "application/pdf"
    QByteArray data;
};

// One mail: plain text, UTF-8, and any attachments.
struct Mail {
    QString from;
    QStringList to;
    QString subject;
    QString text;
    std::vector<MailAttachment> attachments = {};
};

// Where mail goes: smtp://host[:port] with STARTTLS, or smtps://host[:port].
// Only a server on this machine's loopback may take mail without TLS, and
// then never a password. The password comes from a file of its own, never
// from a command line.
struct SmtpServer {
    QString url;
    QString user = {};
    QString password = {};
    // The CA certificates the server's is checked against; empty: the
    // system's.
    QString caFile = {};
};

// Whether a text is one mail address, plainly written: something@domain,
// no spaces, quotes, brackets, commas or line ends that would add another
// recipient or a header.
[[nodiscard]] bool IsMailAddress(const QString& text);

// Whether the URL names an SMTP server, and nothing else curl could reach.
[[nodiscard]] bool IsSmtpUrl(const QString& url);

// The SMTP password kept in a file of its own (a service's credential):
// its text, trimmed, into secret; why not, when others may read the file or
// it cannot be read.
[[nodiscard]] std::optional<QString> ReadSmtpPassword(const QString& path, QString& secret);

// Whether the URL's host is this machine's loopback (127.0.0.0/8, ::1,
// localhost), where nothing crosses a network.
[[nodiscard]] bool IsLoopbackUrl(const QString& url);

// Sends the mail; nothing when the server took it, otherwise why not.
// Blocking, within the time limit, and given up soon after stop, if given,
// turns true.
[[nodiscard]] std::optional<QString> SendMail(const SmtpServer& server, const Mail& mail,
                                              std::chrono::seconds limit = std::chrono::seconds(60),
                                              const std::atomic<bool>* stop = nullptr);

// Sets what every transfer of ours shares: the time limit, no signals, the
// CA file where given, and the stop flag.
void LimitTransfer(CURL* curl, std::chrono::seconds limit, const QString& caFile,
                   const std::atomic<bool>* stop);

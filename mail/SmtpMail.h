#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// Where mail goes: smtp://host[:port] (STARTTLS when the server offers it,
// required once a user is set) or smtps://host[:port]. The password comes
// from a file of its own, never from a command line.
struct SmtpServer {
    QString url;
    QString user = {};
    QString password = {};
};

// Whether a text is one mail address, plainly written: something@domain,
// no spaces, quotes, brackets, commas or line ends that would add another
// recipient or a header.
[[nodiscard]] bool IsMailAddress(const QString& text);

// Whether the URL names an SMTP server, and nothing else curl could reach.
[[nodiscard]] bool IsSmtpUrl(const QString& url);

// Sends the mail; nothing when the server took it, otherwise why not.
// Blocking, within the time limit.
[[nodiscard]] std::optional<QString> SendMail(const SmtpServer& server, const Mail& mail,
                                              std::chrono::seconds limit = std::chrono::seconds(60));

/*
 * Builds a mail as a MIME message and hands it to an SMTP server in one blocking libcurl transfer.
 * SendMail checks the URL, prepares the envelope recipients, headers and body, and sets the limits
 * through LimitTransfer before it performs the transfer. SendMail and ReadSmtpPassword return an
 * optional text: none means success, a text is the reason for failure. A caller's stop flag,
 * polled by curl through StopAsked, can end a transfer early.
 */
#include "SmtpMail.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <memory>

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so an early return frees just what was
// made.
struct EasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Mime = std::unique_ptr<curl_mime, MimeFree>;
using List = std::unique_ptr<curl_slist, ListFree>;

void Append(List& list, const QByteArray& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    // curl returns the list's head, which is the old pointer once the list has an entry. Without
    // the release, reset would free the very list it takes over.
    if (grown != nullptr) {
        (void)list.release();
        list.reset(grown);
    }
}

// A header's text as RFC 2047 has it when it is not plain ASCII.
QByteArray HeaderText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // One byte outside 0x20 to 0x7e encodes the whole text: "Alarm" stays as it is, "21 °C"
    // becomes =?UTF-8?B?MjEgwrBD?=. A line break is such a byte too, so a subject cannot begin
    // another header.
    const bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    return plain ? utf8 : "=?UTF-8?B?" + utf8.toBase64() + "?=";
}

List Headers(const Mail& mail)
{
    List headers;
    Append(headers, "Subject: " + HeaderText(mail.subject));
    Append(headers, "From: " + mail.from.toUtf8());
    // This is what the reader sees; delivery follows the recipients that SendMail lists
    // separately.
    Append(headers, "To: " + mail.to.join(QStringLiteral(", ")).toUtf8());
    Append(headers, "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toUtf8());
    const QByteArray domain = mail.from.section(u'@', 1).toUtf8();
    Append(headers,
           "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + domain + '>');
    return headers;
}

// curl copies the data, types and names, so the local byte arrays may go after each call. The
// sizes are passed along so that a zero byte inside an attachment does not cut it short.
Mime Body(CURL* curl, const Mail& mail)
{
    Mime mime(curl_mime_init(curl));
    curl_mimepart* text = curl_mime_addpart(mime.get());
    const QByteArray body = mail.text.toUtf8();
    curl_mime_data(text, body.constData(), static_cast<size_t>(body.size()));
    curl_mime_type(text, "text/plain; charset=utf-8");
    curl_mime_encoder(text, "quoted-printable");
    for (const MailAttachment& attachment : mail.attachments) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        curl_mime_data(part, attachment.data.constData(), static_cast<size_t>(attachment.data.size()));
        curl_mime_type(part, attachment.type.constData());
        curl_mime_filename(part, attachment.name.toUtf8().constData());
        curl_mime_encoder(part, "base64");
    }
    return mime;
}

// A result other than 0 makes curl abort, and curl_easy_perform then returns an error. The flag is
// atomic so that another thread can set it during the transfer.
int StopAsked(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

} // namespace

void LimitTransfer(CURL* curl, std::chrono::seconds limit, const QString& caFile,
                   const std::atomic<bool>* stop)
{
    // curl takes 0 as no time limit at all, so only a limit of a second or more bounds the
    // transfer.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limit.count()));
    // A limit of 60 leaves 15 seconds to connect, a limit of 10 leaves 10.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(std::min<std::int64_t>(limit.count(), 15)));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.toLocal8Bit().constData());
    if (stop != nullptr) {
        // curl calls the function only once NOPROGRESS is off. The cast merely suits curl's void
        // pointer: StopAsked just reads the flag, which must outlive the transfer.
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &StopAsked);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
}

std::optional<QString> ReadSmtpPassword(const QString& path, QString& secret)
{
    QFile file(path);
    // Mode 0640 or 0644 is refused, 0600 passes. Both error returns leave secret untouched.
    if ((file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) != 0)
        return QStringLiteral("%1 may be read by others; chmod 600 %1").arg(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    // Trimming drops a line end after the password, but also blanks at the password's own ends. An
    // empty file gives an empty secret and no error.
    secret = QString::fromUtf8(file.readAll()).trimmed();
    return std::nullopt;
}

bool IsLoopbackUrl(const QString& url)
{
    const QByteArray host = QUrl(url).host().toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, host.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    return host == "localhost" || host == "::1";
}

bool IsMailAddress(const QString& text)
{
    // The dotted labels after the first are optional, so root@localhost passes. A label must begin
    // and end with a letter or digit, so a@-b.org does not.
    static const QRegularExpression address(
        QStringLiteral(R"(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)"
                       R"((?:\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*$)"));
    return text.size() <= 254 && address.match(text).hasMatch();
}

bool IsSmtpUrl(const QString& url)
{
    // A login inside the URL is refused, so it can come only from SmtpServer's own fields, where
    // SendMail looks when it decides on encryption.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() &&
           (parsed.scheme() == QStringLiteral("smtp") || parsed.scheme() == QStringLiteral("smtps")) &&
           !parsed.host().isEmpty() && parsed.userInfo().isEmpty();
}

std::optional<QString> SendMail(const SmtpServer& server, const Mail& mail, std::chrono::seconds limit,
                                const std::atomic<bool>* stop)
{
    if (!IsSmtpUrl(server.url))
        return QStringLiteral("\"%1\" is not an smtp:// or smtps:// address").arg(server.url);
    Easy curl(curl_easy_init());
    if (!curl)
        return QStringLiteral("the mail library could not start");
    const QByteArray url = server.url.toUtf8();
    const QByteArray from = '<' + mail.from.toUtf8() + '>';
    List recipients;
    for (const QString& to : mail.to)
        Append(recipients, '<' + to.toUtf8() + '>');
    List headers = Headers(mail);
    Mime body = Body(curl.get(), mail);
    char error[CURL_ERROR_SIZE] = {};
    const QByteArray user = server.user.toUtf8();
    const QByteArray password = server.password.toUtf8();
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    // Only mail, whatever the URL's scheme turns out to be after a redirect.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.constData());
    // curl copies the strings it is given but keeps mere pointers to this list, the headers and
    // the body, so all three must live until curl_easy_perform returns.
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, body.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    LimitTransfer(handle, limit, server.caFile, stop);
    // Mail crosses a network only encrypted, and a password never goes
    // unencrypted even to this machine.
    const bool plainAllowed = server.user.isEmpty() && IsLoopbackUrl(server.url);
    curl_easy_setopt(handle, CURLOPT_USE_SSL, plainAllowed ? CURLUSESSL_TRY : CURLUSESSL_ALL);
    if (!server.user.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode result = curl_easy_perform(handle);
    // curl may fail without filling the buffer, which then still begins with its initial zero; the
    // code's general text serves instead.
    if (result != CURLE_OK)
        return QString::fromUtf8(error[0] != '\0' ? error : curl_easy_strerror(result));
    return std::nullopt;
}

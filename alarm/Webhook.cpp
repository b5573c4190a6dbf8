/*
 * Checks a webhook address and posts JSON to it in one blocking libcurl transfer. PostJson returns
 * nullopt on success and a readable reason otherwise, whether the address, the start of the
 * library, the transfer or the HTTP status was at fault. The handle and the header list are held
 * by unique_ptr, so each early return frees them.
 */
#include "Webhook.h"

#include "SmtpMail.h"

#include <QUrl>

#include <curl/curl.h>

#include <memory>

namespace {

struct EasyFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The receiver's answer is read and dropped.
size_t Drop(char*, size_t size, size_t count, void*) { return size * count; }

} // namespace

bool IsWebhookUrl(const QString& url)
{
    // Strict mode makes a malformed URL invalid instead of letting QUrl mend it.
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() &&
           (parsed.scheme() == QStringLiteral("http") || parsed.scheme() == QStringLiteral("https")) &&
           !parsed.host().isEmpty() && parsed.userInfo().isEmpty();
}

std::optional<QString> PostJson(const QString& url, const QByteArray& json, const QString& caFile,
                                std::chrono::seconds limit, const std::atomic<bool>* stop)
{
    if (!IsWebhookUrl(url))
        return QStringLiteral("\"%1\" is not an http:// or https:// address").arg(url);
    const std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl)
        return QStringLiteral("the transfer library could not start");
    const std::unique_ptr<curl_slist, ListFree> headers(
        curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
    const QByteArray address = url.toUtf8();
    char error[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl copies neither the header list nor the body, so both must live until
    // curl_easy_perform returns.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, json.constData());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(json.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Drop);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    LimitTransfer(handle, limit, caFile, stop);
    const CURLcode result = curl_easy_perform(handle);
    // The buffer can stay empty on a failure; the general text for the code then stands in.
    if (result != CURLE_OK)
        return QString::fromUtf8(error[0] != '\0' ? error : curl_easy_strerror(result));
    // A transfer can succeed with any status: 204 passes, 404 fails, and so does 302, as redirects
    // are not followed.
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        return QStringLiteral("the receiver answered HTTP %1").arg(status);
    return std::nullopt;
}

#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

// Whether the URL is one a webhook may be sent to: http:// or https://
// with a host, and no user or password in it.
[[nodiscard]] bool IsWebhookUrl(const QString& url);

// POSTs the JSON to the URL; nothing when the receiver answered 2xx,
// otherwise why not. Blocking, within the time limit, and given up soon
// after stop turns true. No redirect is followed: the receiver is the one
// named.
[[nodiscard]] std::optional<QString> PostJson(const QString& url, const QByteArray& json,
                                              const QString& caFile, std::chrono::seconds limit,
                                              const std::atomic<bool>* stop);

#pragma once

#include "Operators.h"
#include "Sessions.h"
#include "SignInThrottle.h"

#include <QString>

#include <atomic>
#include <functional>
#include <optional>

class AlarmAcknowledger;
class RecordCache;
struct WebAnswer;
struct WebRequest;

// Where the page is served from and who stands before the server.
struct OperatorSettings {
    // The origin the browser sees ("https://cold.example.org"); empty: the
    // request's own host, over plain HTTP, and signing in from this
    // machine alone.
    QString publicOrigin;
    // The proxy whose X-Forwarded-For names the client; empty: none.
    QString trustedProxy;
    QString defaultTable;
};

// What operators do on the page: sign in, sign out, see their session, and
// acknowledge an alarm. Every refusal writes nothing, and no answer says
// whether a name is an operator's.
class OperatorApi {
public:
    using Log = std::function<void(const QString& line)>;
    OperatorApi(const Operators& operators, const AlarmAcknowledger* acknowledger, RecordCache& cache,
                OperatorSettings settings, Log log,
                const Sessions::Clock& clock = &std::chrono::steady_clock::now);

    // The answer for /api/sign-in (GET: what is offered here; POST: sign
    // in), /api/sign-out, /api/session and /api/acknowledge; nothing for
    // any other path.
    [[nodiscard]] std::optional<WebAnswer> Answer(const WebRequest& request);

    // The most a request's body may hold.
    static constexpr int kLongestBody = 4096;
    // Sign-ins waiting for their password check at most; more get 503.
    static constexpr int kMostChecksWaiting = 4;

private:
    WebAnswer Offer(const WebRequest& request);
    WebAnswer SignIn(const WebRequest& request);
    WebAnswer SignOut(const WebRequest& request);
    WebAnswer Session(const WebRequest& request);
    WebAnswer Acknowledge(const WebRequest& request);

    [[nodiscard]] QString ClientAddress(const WebRequest& request) const;
    [[nodiscard]] bool FromThePage(const WebRequest& request) const;
    [[nodiscard]] bool SignInOffered(const WebRequest& request) const;
    [[nodiscard]] QByteArray CookieName() const;
    // The session's cookie, and the page's sign that there is one; an
    // empty id ends both.
    void SetCookies(WebAnswer& answer, const QByteArray& id, std::chrono::seconds lasting) const;
    [[nodiscard]] QByteArray SessionId(const WebRequest& request) const;

    const Operators& m_operators;
    const AlarmAcknowledger* m_acknowledger;
    RecordCache& m_cache;
    OperatorSettings m_settings;
    Log m_log;
    Sessions m_sessions;
    SignInThrottle m_throttle;
    std::atomic<int> m_checksWaiting = 0;
};

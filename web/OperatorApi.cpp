/*
 * Answers the paths for signing in and out, asking who is signed in, and acknowledging an alarm.
 * Answer() finds the path in a table and calls the handler for the method. SignIn() opens a
 * session: its id travels in a cookie, its token in the JSON. Acknowledge() wants session, origin
 * and token to agree before it passes the alarm to m_acknowledger, and tells m_cache once it is
 * recorded. The sessions, the throttle and the count of waiting checks outlast a request and are
 * shared by them.
 */
#include "OperatorApi.h"

#include "AlarmAcknowledger.h"
#include "RecordCache.h"
#include "WebApi.h"

#include "AlarmEvent.h"
#include "JsonText.h"
#include "RecordTable.h"
#include "ThermometerName.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {

WebAnswer Refused(int status, const QString& line) { return LineAnswer(status, line); }

// Refused for now, with when to try again.
WebAnswer Later(int status, const QString& line, std::chrono::seconds wait)
{
    WebAnswer later = Refused(status, line);
    later.headers.emplace_back("Retry-After", QByteArray::number(static_cast<qint64>(wait.count())));
    return later;
}

// A place among the password checks waiting, while there is one.
class CheckTurn {
public:
    // The count goes up even for a caller that gets no place, so the destructor takes one off in
    // either case. With a limit of N, the callers that see 1 to N get a place and the one that
    // sees N + 1 does not. Adding and reading are one atomic step, so two threads cannot both take
    // the last place.
    explicit CheckTurn(std::atomic<int>& waiting)
        : m_waiting(waiting)
        , m_taken(++waiting <= OperatorApi::kMostChecksWaiting)
    {
    }
    ~CheckTurn() { --m_waiting; }
    // A copy would take one off the count without having added one.
    CheckTurn(const CheckTurn&) = delete;
    CheckTurn& operator=(const CheckTurn&) = delete;
    [[nodiscard]] bool Taken() const { return m_taken; }

private:
    std::atomic<int>& m_waiting;
    bool m_taken;
};

WebAnswer Json(int status, const std::string& body)
{
    // What holds a session's token is kept by no cache.
    return {status, QByteArrayLiteral("application/json"), body + '\n', {{"Cache-Control", "no-store"}}};
}

// The request's body as a JSON object; nothing for any other body.
std::optional<QJsonObject> JsonBody(const WebRequest& request)
{
    // Parameters after the type pass, as in "application/json; charset=utf-8". A missing header
    // counts as an empty type and is refused.
    const QByteArray type = request.header("Content-Type").value_or(QByteArray());
    if (!type.startsWith("application/json"))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    // Text that does not parse gives a null document, which is no object either, so broken JSON
    // ends here too.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

// A name as a log line may hold it: quoted, control characters escaped.
QString Quoted(const QString& text) { return QString::fromStdString(JsonText::String(text)); }

bool IsLoopback(const QString& address) { return QHostAddress(address).isLoopback(); }

// A whole number from 1 to 2^53, as JSON holds them exactly; else 0.
std::int64_t AlarmNumber(const QJsonValue& value)
{
    // 12 gives 12; 1.5 fails the floor test and a quoted "12" is no number, so both give 0. The
    // range is checked before the cast, which therefore cannot overflow.
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 1 || number > 9007199254740992.0 || std::floor(number) != number)
        return 0;
    return static_cast<std::int64_t>(number);
}

struct Acknowledgement {
    std::int64_t alarm;
    QString table;
    QString comment;
};

// The body of an acknowledgement; why it is not one.
std::variant<Acknowledgement, QString> ReadAcknowledgement(const WebRequest& request,
                                                           const QString& defaultTable)
{
    const auto body = JsonBody(request);
    // A table left out is undefined and takes the default; one that is not a string becomes an
    // empty name, left to IsTableName() to judge.
    const QJsonValue table = body ? (*body)[u"table"] : QJsonValue();
    Acknowledgement read{
        body ? AlarmNumber((*body)[u"alarm"]) : 0, table.isUndefined() ? defaultTable : table.toString(), {}};
    // Without a body the alarm is 0, and the first test ends the condition before *body is read.
    if (read.alarm == 0 || !(*body)[u"comment"].isString() || !IsTableName(read.table))
        return QStringLiteral("the body is JSON: {\"alarm\": NUMBER, \"comment\": \"...\"}, with \"table\" "
                              "where it is not %1")
            .arg(defaultTable);
    read.comment = (*body)[u"comment"].toString();
    if (auto problem =
            PlainTextProblem(read.comment, QStringLiteral("the comment"), kLongestAcknowledgementText))
        return *problem;
    return read;
}

} // namespace

// The acknowledger may be null: Offer() and Session() then report that none is taken, and
// Acknowledge() answers 403.
OperatorApi::OperatorApi(const Operators& operators, const AlarmAcknowledger* acknowledger,
                         RecordCache& cache, OperatorSettings settings, Log log, const Sessions::Clock& clock)
    : m_operators(operators)
    , m_acknowledger(acknowledger)
    , m_cache(cache)
    , m_settings(std::move(settings))
    , m_log(std::move(log))
    , m_sessions(clock)
    , m_throttle(clock)
{
}

// Nothing is returned only for a path not in the table, which the caller may then answer. A known
// path with a method it does not take gets a 405.
std::optional<WebAnswer> OperatorApi::Answer(const WebRequest& request)
{
    using Handler = WebAnswer (OperatorApi::*)(const WebRequest&);
    // A null handler marks a method the path does not take. Each row needs at least one handler,
    // as the Allow header below is worked out from which one is null.
    struct Path {
        const char* path;
        Handler get;
        Handler post;
    };
    static const Path kPaths[] = {
        {"/api/sign-in", &OperatorApi::Offer, &OperatorApi::SignIn},
        {"/api/sign-out", nullptr, &OperatorApi::SignOut},
        {"/api/session", &OperatorApi::Session, nullptr},
        {"/api/acknowledge", nullptr, &OperatorApi::Acknowledge},
    };
    const auto* path = std::find_if(std::begin(kPaths), std::end(kPaths),
                                    [&request](const Path& entry) { return request.path == entry.path; });
    if (path == std::end(kPaths))
        return std::nullopt;
    const bool reads = request.method == "GET" || request.method == "HEAD";
    // HEAD runs the handler for GET. Any method besides these and POST gives null, even where the
    // path has both handlers.
    const Handler handler = reads ? path->get : request.method == "POST" ? path->post : nullptr;
    if (handler != nullptr)
        return (this->*handler)(request);
    const QByteArray allowed = path->get == nullptr    ? "POST"
                               : path->post == nullptr ? "GET, HEAD"
                                                       : "GET, HEAD, POST";
    WebAnswer refused = Refused(405, QStringLiteral("only %1").arg(QLatin1String(allowed)));
    refused.headers.emplace_back("Allow", allowed);
    return refused;
}

WebAnswer OperatorApi::Offer(const WebRequest& request)
{
    return Json(200, std::string("{\"sign_in\": ") + (SignInOffered(request) ? "true" : "false") +
                         ", \"acknowledge\": " + (m_acknowledger != nullptr ? "true" : "false") + '}');
}

// The cheap refusals come first and the costly password check last; only a wrong name or password
// counts as a failure. The name is cut to one character past the longest allowed, so a name that
// is too long stays too long and cannot be cut down to an operator's.
WebAnswer OperatorApi::SignIn(const WebRequest& request)
{
    if (!SignInOffered(request))
        return Refused(403,
                       QStringLiteral("signing in is not offered here: the page must be served over HTTPS "
                                      "(--public-origin), or read on this machine"));
    if (!FromThePage(request))
        return Refused(403, QStringLiteral("this request does not come from the page"));
    const auto body = JsonBody(request);
    if (!body || !(*body)[u"name"].isString() || !(*body)[u"password"].isString())
        return Refused(400, QStringLiteral("the body is JSON: {\"name\": \"...\", \"password\": \"...\"}"));
    // No operator's name is longer: what is kept and logged of a longer
    // one stays small.
    const QString name = (*body)[u"name"].toString().left(Operators::kMostNameCharacters + 1);
    const QByteArray password = (*body)[u"password"].toString().toUtf8();
    const QString address = ClientAddress(request);
    // Asked before the password is looked at, so a caller who has to wait costs no check and adds
    // no failure.
    if (const auto wait = m_throttle.Wait(address, name); wait.count() > 0)
        return Later(429, QStringLiteral("too many failed sign-ins: try again in %1 s").arg(wait.count()),
                     wait);
    // Each check holds 64 MiB for tens of milliseconds, one at a time: past
    // a few waiting, the HTTP threads are kept for the page.
    const CheckTurn turn(m_checksWaiting);
    // The place is held until this function returns. Being turned away here is not counted against
    // the address or the name.
    if (!turn.Taken())
        return Later(503, QStringLiteral("too many sign-ins at once: try again"), std::chrono::seconds(1));
    if (!m_operators.Check(name, password)) {
        m_throttle.Failed(address, name);
        // One arg() call fills both places at once, so a name holding "%2" stays as typed. With
        // chained calls the address would be put into it.
        m_log(QStringLiteral("sign-in refused for %1 from %2").arg(Quoted(name), address));
        return Refused(401, QStringLiteral("wrong name or password"));
    }
    m_throttle.Succeeded(address, name);
    // A browser that signs in again still sends its earlier id. The new cookie replaces that id,
    // so the old session is closed now, while it can still be named.
    if (const QByteArray old = SessionId(request); !old.isEmpty())
        m_sessions.Close(old);
    const Sessions::Opened opened = m_sessions.Open(name);
    m_log(QStringLiteral("%1 signed in from %2").arg(Quoted(name), address));
    WebAnswer answer = Json(200, "{\"name\": " + JsonText::String(name) + ", \"csrf\": " +
                                     JsonText::String(QString::fromLatin1(opened.session.csrf)) + '}');
    SetCookies(answer, opened.id, std::chrono::seconds(Sessions::kLongest));
    return answer;
}

// Needs no open session: without one the answer is the same and the cookies are cleared all the
// same.
WebAnswer OperatorApi::SignOut(const WebRequest& request)
{
    if (!FromThePage(request))
        return Refused(403, QStringLiteral("this request does not come from the page"));
    if (const QByteArray id = SessionId(request); !id.isEmpty())
        m_sessions.Close(id);
    WebAnswer answer = Json(200, "{\"name\": null}");
    SetCookies(answer, {}, std::chrono::seconds(0));
    return answer;
}

// The 401 has a JSON body too, so a page with no session still learns whether signing in and
// acknowledging are offered.
WebAnswer OperatorApi::Session(const WebRequest& request)
{
    const std::string offered = std::string(", \"sign_in\": ") + (SignInOffered(request) ? "true" : "false") +
                                ", \"acknowledge\": " + (m_acknowledger != nullptr ? "true" : "false");
    const auto session = m_sessions.Find(SessionId(request));
    if (!session)
        return Json(401, "{\"name\": null, \"csrf\": null" + offered + '}');
    return Json(200, "{\"name\": " + JsonText::String(session->name) + ", \"csrf\": " +
                         JsonText::String(QString::fromLatin1(session->csrf)) + offered + '}');
}

WebAnswer OperatorApi::Acknowledge(const WebRequest& request)
{
    const auto session = m_sessions.Find(SessionId(request));
    if (!session)
        return Refused(401, QStringLiteral("sign in first"));
    if (!FromThePage(request))
        return Refused(403, QStringLiteral("this request does not come from the page"));
    // The page gets this token from the answers of SignIn() and Session() and sends it back in a
    // header. A missing header is compared as an empty token.
    if (!SameToken(request.header("X-CSRF-Token").value_or(QByteArray()), session->csrf))
        return Refused(403, QStringLiteral("the request's token is not the session's"));
    const auto read = ReadAcknowledgement(request, m_settings.defaultTable);
    if (const auto* why = std::get_if<QString>(&read))
        return Refused(400, *why);
    // These names refer into read, which has to stay alive as long as they are used.
    const auto& [alarm, table, comment] = std::get<Acknowledgement>(read);
    if (m_acknowledger == nullptr)
        return Refused(
            403, QStringLiteral("this server takes no acknowledgement (it has no --write-defaults-file)"));
    const QString address = ClientAddress(request);
    // The name comes from the session and not from the body, so a request cannot acknowledge as
    // someone else. The HTTP thread waits here until the database has answered.
    const auto done = m_acknowledger->Acknowledge(table, alarm, session->name, comment, address);
    switch (done.outcome) {
    case AcknowledgeOutcome::Recorded:
        // Told before the answer goes out, so a page that reads the alarms again on receiving it
        // comes after the cache has heard.
        m_cache.AlarmsChanged();
        m_log(QStringLiteral("alarm %1 of %2 acknowledged by %3 from %4")
                  .arg(alarm)
                  .arg(table, Quoted(session->name), address));
        return Json(200, "{\"alarm\": " + std::to_string(alarm) +
                             ", \"by\": " + JsonText::String(session->name) +
                             ", \"comment\": " + JsonText::String(comment) + '}');
    case AcknowledgeOutcome::Unknown:
        return Refused(404, QStringLiteral("no alarm %1 in %2").arg(alarm).arg(table));
    case AcknowledgeOutcome::Closed:
        return Refused(409, QStringLiteral("alarm %1 is closed already").arg(alarm));
    case AcknowledgeOutcome::Failed: break;
    }
    // Only Failed gets here, as the other outcomes have returned. The server's reason goes to the
    // log, and the operator gets a general line.
    m_log(
        QStringLiteral("an acknowledgement of alarm %1 could not be stored: %2").arg(alarm).arg(done.error));
    return Refused(503, QStringLiteral("the database did not take the acknowledgement; try again"));
}

QString OperatorApi::ClientAddress(const WebRequest& request) const
{
    // The proxy's own header is the last one it added: what came before
    // it, the client may have written.
    if (m_settings.trustedProxy.isEmpty() || request.remote != m_settings.trustedProxy)
        return request.remote;
    // From "a, b" this takes b; with no comma, lastIndexOf() gives -1 and the whole value is
    // taken. If that is no address, the proxy's own is used.
    const QByteArray forwarded = request.header("X-Forwarded-For").value_or(QByteArray());
    const QString last = QString::fromLatin1(forwarded.mid(forwarded.lastIndexOf(',') + 1)).trimmed();
    return QHostAddress(last).isNull() ? request.remote : QHostAddress(last).toString();
}

// A browser sets Origin itself and lets no script change it. The comparison is exact, so scheme,
// host and port must all agree, and a request without the header is refused.
bool OperatorApi::FromThePage(const WebRequest& request) const
{
    const auto origin = request.header("Origin");
    if (!origin)
        return false;
    if (!m_settings.publicOrigin.isEmpty())
        return QString::fromLatin1(*origin) == m_settings.publicOrigin;
    const auto host = request.header("Host");
    return host && *origin == "http://" + *host;
}

// The connection's own peer decides here, not the address a proxy forwards.
bool OperatorApi::SignInOffered(const WebRequest& request) const
{
    if (m_operators.Empty())
        return false;
    // A password sent over plain HTTP goes no farther than this machine.
    return !m_settings.publicOrigin.isEmpty() || IsLoopback(request.remote);
}

// An empty id with a time of 0 clears both cookies, as Max-Age=0 makes the browser drop them. Name
// and path must be the same as when they were set, or the browser would keep the old ones.
void OperatorApi::SetCookies(WebAnswer& answer, const QByteArray& id, std::chrono::seconds lasting) const
{
    const QByteArray attributes =
        "; Path=/; SameSite=Strict; Max-Age=" + QByteArray::number(lasting.count()) +
        (m_settings.publicOrigin.startsWith(u"https://") ? "; Secure" : "");
    answer.headers.emplace_back("Set-Cookie", CookieName() + '=' + id + "; HttpOnly" + attributes);
    // For the page's script, which cannot read the session's: whether to
    // ask for the session at all. It holds nothing secret.
    answer.headers.emplace_back(
        "Set-Cookie", QByteArray(id.isEmpty() ? "vorlane-signed-in=" : "vorlane-signed-in=1") + attributes);
}

QByteArray OperatorApi::CookieName() const
{
    // The __Host- prefix: a browser takes it only over HTTPS, for this
    // host alone and every path.
    return m_settings.publicOrigin.startsWith(u"https://") ? "__Host-vorlane-session" : "vorlane-session";
}

// From "a=1; vorlane-session=xyz" this gives xyz when that is the name in use. The = belongs to
// the match, so a cookie whose name merely starts the same way is passed over. The first match
// wins, and an empty result means there is none.
QByteArray OperatorApi::SessionId(const WebRequest& request) const
{
    const QByteArray cookies = request.header("Cookie").value_or(QByteArray());
    const QByteArray wanted = CookieName() + '=';
    for (const QByteArray& cookie : cookies.split(';')) {
        const QByteArray trimmed = cookie.trimmed();
        if (trimmed.startsWith(wanted))
            return trimmed.mid(wanted.size());
    }
    return {};
}

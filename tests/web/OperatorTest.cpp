// Signing in and acknowledging, in the process: the users file, sessions
// and the slowing of failures on a clock the test moves, and the order in
// which the API refuses a request. No server: nothing gets as far as one.

#include "OperatorApi.h"
#include "OperatorOptions.h"
#include "Operators.h"
#include "RecordCache.h"
#include "Sessions.h"
#include "SignInThrottle.h"
#include "WebApi.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

namespace {

// Time stands still until a test adds to now, so waits of hours cost nothing and limits can be hit
// exactly.
struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    [[nodiscard]] Sessions::Clock Function()
    {
        // The function reads now through this at each call, so later changes are seen. The clock
        // must outlive whatever holds the function.
        return [this] { return now; };
    }
};

// The defaults describe a POST from this machine; a test fills in only what matters to it.
struct Request {
    QByteArray method = "POST";
    QByteArray path = {};
    std::map<QByteArray, QByteArray> headers = {};
    QByteArray body = {};
    QString remote = QStringLiteral("127.0.0.1");
};

// Turns the plain fields into the lookups the API asks through. The first lookup finds nothing for
// any name. The second holds its own copy of the request, so it stays valid after a temporary one
// is gone; its names are matched by exact case, so tests must spell headers as the API does.
WebRequest Made(const Request& r)
{
    return {r.method,
            r.path,
            [](const char*) { return std::optional<QString>(); },
            [r](const char* name) -> std::optional<QByteArray> {
                const auto found = r.headers.find(name);
                return found != r.headers.end() ? std::optional(found->second) : std::nullopt;
            },
            r.body,
            r.remote};
}

// The operators' file of the tests: two names, hashed once for them all.
const Operators& Known()
{
    // Argon2id is slow and takes much memory by design, so the hashes are made on first use and
    // shared. Set returns something that tests true when it refuses, hence EXPECT_FALSE for
    // success.
    static const Operators operators = [] {
        Operators made;
        EXPECT_FALSE(made.Set(QStringLiteral("Marie"), "correct horse"));
        EXPECT_FALSE(made.Set(QStringLiteral("Jean <b>"), "battery staple"));
        return made;
    }();
    return operators;
}

TEST(Operators, HashesAreArgon2idAndTheFileKeepsThemForItsOwnerAlone)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("users"));
    ASSERT_FALSE(Known().Write(path));
    // Qt reports the rights of the current user beside those of the owner. The user bits are
    // masked out so that only owner, group and others are compared.
    EXPECT_EQ(QFile(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Pins the layout of a line, name, tab and hash, together with the cost parameters: a change
    // to any of them shows up here.
    EXPECT_TRUE(text.contains("Marie\t$argon2id$v=19$m=65536,t=2,p=1$")) << text.toStdString();
    EXPECT_FALSE(text.contains("correct horse"));
    auto read = Operators::Read(path);
    ASSERT_TRUE(std::holds_alternative<Operators>(read));
    const Operators& again = std::get<Operators>(read);
    EXPECT_TRUE(again.Check(QStringLiteral("Marie"), "correct horse"));
    EXPECT_TRUE(again.Check(QStringLiteral("Jean <b>"), "battery staple"));
    // The other operator's password, a name in another case and an unknown name all fail, the last
    // one with an empty password too.
    EXPECT_FALSE(again.Check(QStringLiteral("Marie"), "battery staple"));
    EXPECT_FALSE(again.Check(QStringLiteral("marie"), "correct horse"));
    EXPECT_FALSE(again.Check(QStringLiteral("Nobody"), "correct horse"));
    EXPECT_FALSE(again.Check(QStringLiteral("Nobody"), ""));

    // Readable by others, or holding what --add-user never writes: refused.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup));
    EXPECT_TRUE(std::get<QString>(Operators::Read(path)).contains(u"chmod 600"));
    // In turn: a password in the clear, a space where the tab belongs, a hash of another scheme
    // and an empty name.
    for (const QByteArray line : {"Marie\tcorrect horse\n", "Marie $argon2id$v=19$x\n",
                                  "Marie\t$2y$10$fastbcryptisnotwhatwewrite\n", "\t$argon2id$v=19$x\n"}) {
        QFile bad(path);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write(line);
        bad.close();
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        EXPECT_TRUE(std::get<QString>(Operators::Read(path)).contains(u"line 1")) << line.toStdString();
    }
}

TEST(Operators, NamesAndPasswordsThatCannotBeTaken)
{
    Operators operators;
    // Empty, blank, leading space, tab, line end, 65 characters, and a right-to-left override that
    // would make the name display reversed. A tab or a line end would also break the file's one
    // line per operator.
    for (const QString& name :
         {QString(), QStringLiteral(" "), QStringLiteral(" Marie"), QStringLiteral("Ma\trie"),
          QStringLiteral("Marie\n"), QString(65, u'a'), QStringLiteral("\u202eeiraM")})
        EXPECT_TRUE(operators.Set(name, "correct horse")) << name.toStdString();
    // Five bytes are too few and 1025 too many, while the eight of "eight ch" below are enough.
    EXPECT_TRUE(operators.Set(QStringLiteral("Marie"), "short"));
    EXPECT_TRUE(operators.Set(QStringLiteral("Marie"), QByteArray(1025, 'x')));
    // A refused Set must leave nothing behind, not even the name.
    EXPECT_TRUE(operators.Empty());
    EXPECT_FALSE(operators.Set(QStringLiteral("Zoë 🧊"), "eight ch"));
    // Remove tells whether the name was there, so the second call gives false.
    EXPECT_TRUE(operators.Remove(QStringLiteral("Zoë 🧊")));
    EXPECT_FALSE(operators.Remove(QStringLiteral("Zoë 🧊")));
}

// There are two limits: one runs from the last use, the other from the opening. Each part of the
// test lets only one of them run out.
TEST(Sessions, EndAfterHalfAnHourUnusedOrTwelveHoursInAll)
{
    FakeClock clock;
    Sessions sessions(clock.Function());
    const auto first = sessions.Open(QStringLiteral("Marie"));
    const auto second = sessions.Open(QStringLiteral("Marie"));
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first.session.csrf, second.session.csrf);
    EXPECT_EQ(first.id.size(), 43);
    // Used every 29 minutes: kept, up to the twelfth hour.
    for (auto used = 29min; used < 12h; used += 29min) {
        clock.now += 29min;
        ASSERT_TRUE(sessions.Find(first.id)) << used.count();
    }
    // Now at 725 minutes, yet only 29 after the last use: it is the total that ends the session,
    // not the idle time.
    clock.now += 29min;
    EXPECT_FALSE(sessions.Find(first.id));
    // Unused for 30 minutes: ended.
    const auto third = sessions.Open(QStringLiteral("Jean"));
    clock.now += 29min;
    EXPECT_EQ(sessions.Find(third.id)->name, QStringLiteral("Jean"));
    // Exactly 30 minutes after the Find above, which had moved the start of the idle time. The
    // limit itself already counts as ended.
    clock.now += 30min;
    EXPECT_FALSE(sessions.Find(third.id));
    // Signed out.
    const auto fourth = sessions.Open(QStringLiteral("Jean"));
    sessions.Close(fourth.id);
    EXPECT_FALSE(sessions.Find(fourth.id));
    EXPECT_FALSE(sessions.Find(QByteArray()));
    // Two empty tokens do not match, so a missing token can never pass for equal to another
    // missing one.
    EXPECT_FALSE(SameToken(QByteArray(), QByteArray()));
}

TEST(SignInThrottle, WaitsGrowToThirtySecondsPerAddressAndPerName)
{
    // The first two failures are free; from the third the wait doubles from one second, 1, 2, 4,
    // 8, 16. The eighth would give 32 and is held at 30, as is every later one tried here.
    const std::pair<int, std::chrono::seconds> waits[] = {{0, 0s},  {1, 0s},  {2, 0s},  {3, 1s},
                                                          {4, 2s},  {5, 4s},  {6, 8s},  {7, 16s},
                                                          {8, 30s}, {9, 30s}, {50, 30s}};
    for (const auto& [failures, wait] : waits)
        EXPECT_EQ(SignInThrottle::WaitAfter(failures), wait) << failures;

    FakeClock clock;
    SignInThrottle throttle(clock.Function());
    const QString here = QStringLiteral("192.0.2.1");
    const QString there = QStringLiteral("198.51.100.7");
    // Four failures make a wait of 2 s, counted once for the address and once for the name.
    for (int i = 0; i < 4; ++i)
        throttle.Failed(here, QStringLiteral("Marie"));
    // The name from anywhere, and anything from that address.
    EXPECT_EQ(throttle.Wait(there, QStringLiteral("Marie")), 2s);
    EXPECT_EQ(throttle.Wait(here, QStringLiteral("Jean")), 2s);
    // Neither this address nor this name has failed, so the pair is free although each was refused
    // beside another above.
    EXPECT_EQ(throttle.Wait(there, QStringLiteral("Jean")), 0s);
    // Half a second is left of the two. It is reported as 1 s, rounded up, so that a client that
    // waits as told is not early.
    clock.now += 1500ms;
    EXPECT_EQ(throttle.Wait(there, QStringLiteral("Marie")), 1s);
    clock.now += 500ms;
    EXPECT_EQ(throttle.Wait(there, QStringLiteral("Marie")), 0s);
    // A quarter of an hour without failure: counted from nothing again.
    clock.now += 15min;
    // Were the four old failures still counted, this fifth would give 4 s. No wait shows that it
    // counts as the first.
    throttle.Failed(here, QStringLiteral("Marie"));
    EXPECT_EQ(throttle.Wait(here, QStringLiteral("Marie")), 0s);
    for (int i = 0; i < 20; ++i)
        throttle.Failed(here, QStringLiteral("Marie"));
    EXPECT_EQ(throttle.Wait(here, QStringLiteral("Marie")), 30s);
    // A success clears the name and the address alike; if either were kept, the wait would still
    // be 30 s.
    throttle.Succeeded(here, QStringLiteral("Marie"));
    EXPECT_EQ(throttle.Wait(here, QStringLiteral("Marie")), 0s);
}

TEST(OperatorOptions, PublicOrigins)
{
    // HTTPS is taken for a named host, with or without a port, but plain HTTP only for this
    // machine. An origin is scheme, host and port alone, so a path, a user or a query is refused,
    // and even a lone trailing slash.
    const std::pair<const char*, bool> origins[] = {
        {"https://cold.example.org", true},      {"https://cold.example.org:8443", true},
        {"http://localhost:8080", true},         {"http://127.0.0.1:8080", true},
        {"http://cold.example.org", false},      {"https://cold.example.org/", false},
        {"https://cold.example.org/web", false}, {"https://user@cold.example.org", false},
        {"https://cold.example.org?x=1", false}, {"cold.example.org", false},
        {"javascript:alert(1)", false},          {"", false},
    };
    for (const auto& [origin, valid] : origins)
        EXPECT_EQ(OperatorOptions::IsPublicOrigin(QString::fromLatin1(origin)), valid) << origin;
}

// The API on a record that is never read: nothing here reaches a server.
class OperatorCalls : public ::testing::Test {
protected:
    // Each test calls this first, as m_api is empty until then. The API is given the fixture's own
    // cache, log and clock, so a test can move the time and read the log while the API is in use.
    void Start(OperatorSettings settings)
    {
        settings.defaultTable = QStringLiteral("web_temperature1");
        m_api.emplace(
            Known(), nullptr, m_cache, settings, [this](const QString& line) { m_log << line; },
            m_clock.Function());
    }
    // For paths the API answers itself. On one it leaves to others there is no value and value()
    // throws, so such a path is asked through m_api directly.
    WebAnswer Call(const Request& request) { return m_api->Answer(Made(request)).value(); }

    // A POST as the page sends it, from its own origin.
    Request Post(const QByteArray& path, const QByteArray& body, const QByteArray& origin = m_origin) const
    {
        return {"POST",
                path,
                {{"Origin", origin}, {"Host", "127.0.0.1:8080"}, {"Content-Type", "application/json"}},
                body};
    }
    // Gives the first header of that name. A sign-in sets two cookies, and the session's comes
    // before the marker for the page's script.
    static QByteArray Header(const WebAnswer& answer, const QByteArray& name)
    {
        for (const auto& [key, value] : answer.headers) {
            if (key == name)
                return value;
        }
        return {};
    }
    // The session's cookie and token after signing in as Marie.
    std::pair<QByteArray, QByteArray> SignIn(const QByteArray& origin = m_origin)
    {
        const WebAnswer answer =
            Call(Post("/api/sign-in", R"({"name": "Marie", "password": "correct horse"})", origin));
        EXPECT_EQ(answer.status, 200) << answer.body;
        const QByteArray cookie = Header(answer, "Set-Cookie");
        // Cut at the quotes, the answer {"name": "Marie", "csrf": "..."} has name at index 1,
        // Marie at 3, csrf at 5 and the token at 7. A change in the order of the fields breaks
        // this.
        const QByteArray csrf = QByteArray::fromStdString(answer.body).split('"').value(7);
        // Only the part before the first semicolon, name=value, goes back to the server; the rest
        // is attributes for the browser.
        return {cookie.left(cookie.indexOf(';')), csrf};
    }

    static inline QByteArray m_origin = "http://127.0.0.1:8080";
    FakeClock m_clock;
    RecordCache m_cache{[] {
                            ConnectionParams nowhere;
                            nowhere.host = QStringLiteral("127.0.0.1:1");
                            return nowhere;
                        }(),
                        "UTC"};
    std::optional<OperatorApi> m_api;
    QStringList m_log;
};

TEST_F(OperatorCalls, SigningInOnThisMachineAndTheSessionItOpens)
{
    Start({});
    // No answer at all, rather than an error: the path is not one of this API's.
    EXPECT_FALSE(m_api->Answer(Made({"GET", "/api/latest"})));
    EXPECT_EQ(Header(Call({"GET", "/api/sign-out"}), "Allow"), "POST");
    EXPECT_EQ(Header(Call({"PUT", "/api/sign-in"}), "Allow"), "GET, HEAD, POST");
    // Without further settings signing in is possible but acknowledging is not, and the page can
    // learn this before anyone signs in.
    EXPECT_EQ(Call({"GET", "/api/sign-in"}).body, "{\"sign_in\": true, \"acknowledge\": false}\n");
    EXPECT_EQ(Header(Call({"POST", "/api/session"}), "Allow"), "GET, HEAD");
    const WebAnswer none = Call({"GET", "/api/session"});
    EXPECT_EQ(none.status, 401);
    EXPECT_EQ(none.body, "{\"name\": null, \"csrf\": null, \"sign_in\": true, \"acknowledge\": false}\n");
    EXPECT_EQ(Header(none, "Cache-Control"), "no-store");

    const QByteArray right = R"({"name": "Marie", "password": "correct horse"})";
    struct Refusal {
        Request request;
        int status;
        const char* says;
    };
    // The rows go from the origin over the connection and the form of the body to the password.
    // The second has no Origin header at all, which is refused like a foreign one.
    const Refusal refusals[] = {
        {Post("/api/sign-in", right, "http://evil.example"), 403, "does not come from the page"},
        {{"POST", "/api/sign-in", {{"Host", "127.0.0.1:8080"}, {"Content-Type", "application/json"}}, right},
         403,
         "does not come"},
        {[&] {
             // Right in everything but the sender: from another machine over plain HTTP the
             // password would cross the network in the clear.
             Request r = Post("/api/sign-in", right);
             r.remote = QStringLiteral("192.0.2.1");
             return r;
         }(),
         403, "HTTPS"},
        {[&] {
             // A form on a foreign page can send text/plain without asking the server first, but
             // not application/json, so the type is checked even when the body is good JSON.
             Request r = Post("/api/sign-in", right);
             r.headers["Content-Type"] = "text/plain";
             return r;
         }(),
         400, "the body is JSON"},
        {Post("/api/sign-in", "name=Marie&password=correct+horse"), 400, "the body is JSON"},
        {Post("/api/sign-in", R"({"name": "Marie", "password": 12345678})"), 400, "the body is JSON"},
        {Post("/api/sign-in", R"({"name": "Marie", "password": "correct horsE"})"), 401,
         "wrong name or password"},
        {Post("/api/sign-in", R"({"name": "Nobody", "password": "correct horse"})"), 401,
         "wrong name or password"},
    };
    for (const Refusal& refusal : refusals) {
        const WebAnswer answer = Call(refusal.request);
        EXPECT_EQ(answer.status, refusal.status) << refusal.request.body.toStdString();
        EXPECT_NE(answer.body.find(refusal.says), std::string::npos) << answer.body;
        // A refusal must not hand out a session.
        EXPECT_TRUE(Header(answer, "Set-Cookie").isEmpty());
    }
    // A known name and an unknown one are refused in the same words.
    EXPECT_EQ(m_log, (QStringList{"sign-in refused for \"Marie\" from 127.0.0.1",
                                  "sign-in refused for \"Nobody\" from 127.0.0.1"}));

    m_clock.now += 1min;
    const WebAnswer signedIn = Call(Post("/api/sign-in", right));
    ASSERT_EQ(signedIn.status, 200);
    const QByteArray cookie = Header(signedIn, "Set-Cookie");
    EXPECT_TRUE(cookie.startsWith("vorlane-session=")) << cookie.toStdString();
    // 43200 seconds are the twelve hours a session can last in all, so the browser drops the
    // cookie no earlier than the server ends the session.
    EXPECT_TRUE(cookie.endsWith("; HttpOnly; Path=/; SameSite=Strict; Max-Age=43200"))
        << cookie.toStdString();
    // Beside it, what tells the page's script to ask for the session.
    EXPECT_EQ(signedIn.headers.back().second, "vorlane-signed-in=1; Path=/; SameSite=Strict; Max-Age=43200");
    const QByteArray session = cookie.left(cookie.indexOf(';'));
    // Another cookie stands in front, so the session's has to be found among several.
    const WebAnswer mine = Call({"GET", "/api/session", {{"Cookie", "theme=dark; " + session}}});
    EXPECT_EQ(mine.status, 200);
    EXPECT_NE(mine.body.find("\"name\": \"Marie\""), std::string::npos);

    // Signing in again with that cookie: a new id, the old one gone.
    Request again = Post("/api/sign-in", right);
    again.headers["Cookie"] = session;
    const QByteArray renewed = Header(Call(again), "Set-Cookie");
    EXPECT_NE(renewed.left(renewed.indexOf(';')), session);
    // The id from before the second sign-in must be dead; otherwise a copy of it would stay useful
    // beside the new one.
    EXPECT_EQ(Call({"GET", "/api/session", {{"Cookie", session}}}).status, 401);
    Request out = Post("/api/sign-out", "{}");
    out.headers["Cookie"] = renewed.left(renewed.indexOf(';'));
    // Max-Age=0 makes the browser drop the cookie. The check after it sends the cookie all the
    // same, to show that the session has ended on the server as well.
    EXPECT_TRUE(Header(Call(out), "Set-Cookie").contains("Max-Age=0"));
    EXPECT_EQ(Call({"GET", "/api/session", {{"Cookie", renewed.left(renewed.indexOf(';'))}}}).status, 401);
}

TEST_F(OperatorCalls, FailuresSlowTheNextTryWithoutCheckingIt)
{
    Start({});
    const QByteArray wrong = R"({"name": "Marie", "password": "wrong wrong"})";
    // Three failures are the fewest that lead to a wait, of one second.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Call(Post("/api/sign-in", wrong)).status, 401);
    // Even the right password waits its turn, and is not counted.
    const WebAnswer slowed = Call(Post("/api/sign-in", R"({"name": "Marie", "password": "correct horse"})"));
    EXPECT_EQ(slowed.status, 429);
    EXPECT_EQ(Header(slowed, "Retry-After"), "1");
    // Still three lines: the slowed try was turned away before the check that writes them.
    EXPECT_EQ(m_log.size(), 3);
    // Had the slowed try counted as a fourth failure, the wait would be 2 s and the sign-in below
    // would get 429 again.
    m_clock.now += 1s;
    EXPECT_EQ(Call(Post("/api/sign-in", R"({"name": "Marie", "password": "correct horse"})")).status, 200);
}

TEST_F(OperatorCalls, ANameLongerThanAnyOperatorsIsKeptAndLoggedCut)
{
    Start({});
    const QByteArray body = "{\"name\": \"" + QByteArray(3000, 'x') + "\", \"password\": \"correct horse\"}";
    EXPECT_EQ(Call(Post("/api/sign-in", body)).status, 401);
    // The log holds 65 characters of the 3000. Set refuses a name of that length, so the cut name
    // can never be the same as an operator's, and a client cannot swell the log or the memory with
    // long names.
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_EQ(m_log.first(),
              QStringLiteral("sign-in refused for \"%1\" from 127.0.0.1").arg(QString(65, u'x')));
}

TEST_F(OperatorCalls, BehindAnHttpsProxyTheCookieIsSecureAndTheClientsAddressIsTheProxys)
{
    // The public origin and the address of the proxy in front. With the origin set, it takes the
    // place of the page's own host in the check.
    Start({QStringLiteral("https://cold.example.org"), QStringLiteral("127.0.0.1"), {}});
    const QByteArray origin = "https://cold.example.org";
    Request viaProxy = Post("/api/sign-in", R"({"name": "Marie", "password": "correct horse"})", origin);
    // A proxy appends the address it saw, so only the last entry is its word. The one before it
    // came with the request and could say anything, and the log below must show 203.0.113.5.
    viaProxy.headers["X-Forwarded-For"] = "10.9.9.9, 203.0.113.5";
    const WebAnswer answer = Call(viaProxy);
    ASSERT_EQ(answer.status, 200);
    const QByteArray cookie = Header(answer, "Set-Cookie");
    // Browsers accept the __Host- prefix only on a cookie that is Secure, has the path / and names
    // no domain, so no other host can set it.
    EXPECT_TRUE(cookie.startsWith("__Host-vorlane-session=")) << cookie.toStdString();
    EXPECT_TRUE(cookie.endsWith("; Secure")) << cookie.toStdString();
    EXPECT_EQ(m_log.last(), QStringLiteral("\"Marie\" signed in from 203.0.113.5"));
    // The header from anyone but the proxy is the client's own word: not taken.
    Request direct = viaProxy;
    // The same request with the same header, but not sent by the proxy: the log must name the
    // sender itself.
    direct.remote = QStringLiteral("198.51.100.7");
    EXPECT_EQ(Call(direct).status, 200);
    EXPECT_EQ(m_log.last(), QStringLiteral("\"Marie\" signed in from 198.51.100.7"));
    // The page's own host over plain HTTP is not the public origin.
    EXPECT_EQ(Call(Post("/api/sign-in", R"({"name": "Marie", "password": "correct horse"})")).status, 403);
}

TEST_F(OperatorCalls, AnAcknowledgementIsCheckedInOrderAndRefusedBeforeAnyServer)
{
    Start({});
    const auto signedIn = SignIn();
    const QByteArray cookie = signedIn.first;
    const QByteArray csrf = signedIn.second;
    const QByteArray good = R"({"alarm": 7, "comment": "porte refermée"})";
    // Builds a request that is right except for what the row changes. A null token leaves the
    // header out altogether, and withCookie decides whether the session goes along.
    const auto made = [&](const QByteArray& body, const QByteArray& origin, const QByteArray& token,
                          bool withCookie) {
        Request r = Post("/api/acknowledge", body, origin);
        if (withCookie)
            r.headers["Cookie"] = cookie;
        if (!token.isNull())
            r.headers["X-CSRF-Token"] = token;
        return r;
    };
    struct Refusal {
        Request request;
        int status;
        const char* says;
    };
    // The order of the checks is session, origin, token, body, comment, and last whether
    // acknowledging is set up. Rows with several faults prove it: garbage from a foreign origin
    // without a cookie gets 401, not 403 or 400. The session id in place of the token is refused,
    // so knowing the cookie is not enough. The alarm must be a positive whole number, not a
    // string, and an unexpected field refuses the body. The last row is right in everything and
    // fails only because these settings allow no acknowledgement.
    const Refusal refusals[] = {
        {made(good, m_origin, csrf, false), 401, "sign in first"},
        {made("garbage", "http://evil.example", QByteArray(), false), 401, "sign in first"},
        {made(good, "http://evil.example", csrf, true), 403, "does not come from the page"},
        {made(good, m_origin, QByteArray(), true), 403, "token"},
        {made(good, m_origin, csrf + "x", true), 403, "token"},
        {made(good, m_origin, cookie.mid(cookie.indexOf('=') + 1), true), 403, "token"},
        {made("garbage", m_origin, csrf, true), 400, "the body is JSON"},
        {made(R"({"alarm": "7", "comment": "x"})", m_origin, csrf, true), 400, "the body is JSON"},
        {made(R"({"alarm": 0, "comment": "x"})", m_origin, csrf, true), 400, "the body is JSON"},
        {made(R"({"alarm": 7.5, "comment": "x"})", m_origin, csrf, true), 400, "the body is JSON"},
        {made(R"({"alarm": 7})", m_origin, csrf, true), 400, "the body is JSON"},
        {made(R"({"alarm": 7, "comment": "x", "table": "a; DROP TABLE b"})", m_origin, csrf, true), 400,
         "the body is JSON"},
        {made(R"({"alarm": 7, "comment": " "})", m_origin, csrf, true), 400, "the comment: is empty"},
        {made(R"({"alarm": 7, "comment": "a\nb"})", m_origin, csrf, true), 400, "control character"},
        {made("{\"alarm\": 7, \"comment\": \"" + QByteArray(201, 'a') + "\"}", m_origin, csrf, true), 400,
         "at most 200"},
        {made(good, m_origin, csrf, true), 403, "takes no acknowledgement"},
    };
    for (const Refusal& refusal : refusals) {
        const WebAnswer answer = Call(refusal.request);
        EXPECT_EQ(answer.status, refusal.status) << refusal.request.body.toStdString();
        // Several rows share a status, so the words are compared as well, to show which check
        // refused.
        EXPECT_NE(answer.body.find(refusal.says), std::string::npos) << answer.body;
    }
    // Past its idle time the session is gone: 401 again.
    m_clock.now += 31min;
    // The request that got as far as the last check above now stops at the first one.
    EXPECT_EQ(Call(made(good, m_origin, csrf, true)).status, 401);
}

} // namespace

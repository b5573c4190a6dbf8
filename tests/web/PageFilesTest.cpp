// The page's files as the server answers them: gzipped for a browser that
// takes it, tagged, and not sent again to one that has them.
#include "PageFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <map>

namespace {

// Calls PageFile inside the test's own process, with no socket, and compares its answers with
// app.js as it lies on disk. Get builds a GET whose first lookup finds nothing and whose second
// reads the given headers, so a case states just the headers it needs; no answer at all means the
// path is not served. Header and Gunzipped then take an answer apart for the checks.
std::optional<WebAnswer> Get(const char* path, std::map<QByteArray, QByteArray> headers = {})
{
    return PageFile({"GET", path, [](const char*) { return std::nullopt; },
                     [headers](const char* name) -> std::optional<QByteArray> {
                         const auto found = headers.find(name);
                         return found == headers.end() ? std::nullopt : std::optional(found->second);
                     }});
}

// Takes the first header spelled exactly so. An absent header and an empty one both come back
// empty, which is how the test states that there is no Content-Encoding.
QByteArray Header(const WebAnswer& answer, const QByteArray& name)
{
    for (const auto& [header, value] : answer.headers) {
        if (header == name)
            return value;
    }
    return {};
}

QByteArray Gunzipped(const std::string& bytes)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc")});
    gzip.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Ends gzip's input; without this gzip would wait for more and the wait below would run its
    // full 10 s.
    gzip.closeWriteChannel();
    gzip.waitForFinished(10000);
    return gzip.readAllStandardOutput();
}

TEST(PageFiles, AreGzippedTaggedAndNotSentAgain)
{
    QFile source(QStringLiteral(VORLANE_PAGE_DIR "/app.js"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray plain = source.readAll();

    const std::optional<WebAnswer> bare = Get("/app.js");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->status, 200);
    EXPECT_EQ(QByteArray::fromStdString(bare->body), plain);
    EXPECT_EQ(Header(*bare, "Content-Encoding"), QByteArray());
    EXPECT_EQ(Header(*bare, "Vary"), "Accept-Encoding");

    // GZIP in capitals counts, and is chosen though br has the higher q; q=0 names gzip only to
    // refuse it.
    const struct {
        const char* accepted;
        bool gzip;
    } codings[] = {
        {"gzip, deflate, br", true}, {"br;q=1.0, GZIP;q=0.5", true}, {"gzip;q=0", false}, {"deflate", false}};
    for (const auto& c : codings) {
        const std::optional<WebAnswer> answer = Get("/app.js", {{"Accept-Encoding", c.accepted}});
        ASSERT_TRUE(answer) << c.accepted;
        EXPECT_EQ(Header(*answer, "Content-Encoding"), c.gzip ? "gzip" : "") << c.accepted;
        EXPECT_EQ(c.gzip ? Gunzipped(answer->body) : QByteArray::fromStdString(answer->body), plain)
            << c.accepted;
        if (c.gzip) {
            EXPECT_LT(answer->body.size(), static_cast<std::size_t>(plain.size()) / 2);
        }
    }

    // Each form its own tag; a browser holding it gets 304 and no body.
    const QByteArray tag = Header(*bare, "ETag");
    const std::optional<WebAnswer> gzipped = Get("/app.js", {{"Accept-Encoding", "gzip"}});
    const QByteArray gzipTag = Header(*gzipped, "ETag");
    EXPECT_TRUE(tag.startsWith('"') && tag.endsWith('"')) << tag.toStdString();
    EXPECT_NE(tag, gzipTag);
    const std::optional<WebAnswer> again = Get("/app.js", {{"If-None-Match", tag}});
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
    // One match in the list is enough, and the weak mark W/ does not prevent it.
    EXPECT_EQ(Get("/app.js", {{"If-None-Match", "\"other\", W/" + tag}})->status, 304);
    // Without Accept-Encoding the plain form is chosen, whose tag is not this one, so the file is
    // sent.
    EXPECT_EQ(Get("/app.js", {{"If-None-Match", gzipTag}})->status, 200);
    EXPECT_EQ(Get("/app.js", {{"If-None-Match", "\"other\""}})->status, 200);

    EXPECT_FALSE(Get("/etc/passwd"));
    EXPECT_FALSE(Get("/page/app.js"));
}

} // namespace

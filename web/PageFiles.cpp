/*
 * Answers requests for the page's files out of a table held in memory. The first request builds
 * the table, reading each file and its gzip form from the program's resources and deriving their
 * tags; after that it is only read, so threads can share it without a lock. PageFile looks the
 * path up, picks the plain or the gzip form, and compares that form's tag with the browser's
 * before it sends any bytes.
 */
#include "PageFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

#include <map>
#include <string>

namespace {

struct PageFileBytes {
    QByteArray type;
    QByteArray plain;
    QByteArray gzipped;
    // Quoted, as the header carries it; the gzip form's differs, being
    // other bytes.
    QByteArray tag;
    QByteArray gzipTag;
};

// A resource that is missing gives empty bytes: an empty plain form means the path is not served,
// an empty gzip form that the plain one is sent.
QByteArray Resource(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const std::map<QByteArray, PageFileBytes>& Files()
{
    static const std::map<QByteArray, PageFileBytes> files = [] {
        // The request's path is only a key into this list and never becomes a file name: "/" gives
        // index.html, while "/index.html" is not found. A new file needs a row here and its
        // resource under :/page/, with an optional .gz under :/page-gzip/.
        const std::pair<const char*, std::pair<const char*, const char*>> kFiles[] = {
            {"/", {"index.html", "text/html; charset=utf-8"}},
            {"/app.js", {"app.js", "text/javascript; charset=utf-8"}},
            {"/operator.js", {"operator.js", "text/javascript; charset=utf-8"}},
            {"/app.css", {"app.css", "text/css; charset=utf-8"}},
            {"/favicon.svg", {"favicon.svg", "image/svg+xml"}},
            {"/uPlot.iife.min.js", {"uplot/uPlot.iife.min.js", "text/javascript; charset=utf-8"}},
            {"/uPlot.min.css", {"uplot/uPlot.min.css", "text/css; charset=utf-8"}},
        };
        std::map<QByteArray, PageFileBytes> made;
        for (const auto& [path, file] : kFiles) {
            const QString name = QString::fromLatin1(file.first);
            PageFileBytes bytes{file.second,
                                Resource(QStringLiteral(":/page/") + name),
                                Resource(QStringLiteral(":/page-gzip/") + name + QStringLiteral(".gz")),
                                {},
                                {}};
            // Both tags come from the plain bytes, cut to 32 hex digits (128 bits), so a changed
            // file changes both.
            const QByteArray hash =
                QCryptographicHash::hash(bytes.plain, QCryptographicHash::Sha256).toHex().left(32);
            bytes.tag = '"' + hash + '"';
            bytes.gzipTag = '"' + hash + "-gzip\"";
            made.emplace(path, std::move(bytes));
        }
        return made;
    }();
    return files;
}

// Whether the client takes gzip: the coding listed, with no q=0.
bool TakesGzip(const QByteArray& accepted)
{
    // "br, gzip;q=0.5" takes gzip, "gzip;q=0" does not. A q that is no number reads as 0 and
    // refuses, and "*" alone does not count as gzip.
    for (const QByteArray& item : accepted.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        if (parts.front().trimmed().toLower() != "gzip")
            continue;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed().toLower();
            if (parameter.startsWith("q=") && parameter.mid(2).toDouble() <= 0)
                return false;
        }
        return true;
    }
    return false;
}

// Whether If-None-Match names the tag the answer would carry.
bool Matches(const QByteArray& noneMatch, const QByteArray& tag)
{
    for (const QByteArray& item : noneMatch.split(',')) {
        QByteArray candidate = item.trimmed();
        // If-None-Match compares weakly, so a tag marked W/ on its way still matches. The quotes
        // are part of the comparison.
        if (candidate.startsWith("W/"))
            candidate = candidate.mid(2);
        if (candidate == "*" || candidate == tag)
            return true;
    }
    return false;
}

} // namespace

std::optional<WebAnswer> PageFile(const WebRequest& request)
{
    const auto found = Files().find(request.path);
    if (found == Files().end() || found->second.plain.isEmpty())
        return std::nullopt;
    const PageFileBytes& file = found->second;
    // A request without a header lookup, or without this header, reads as empty: plain bytes, no
    // match.
    const auto header = [&request](const char* name) {
        return request.header ? request.header(name).value_or(QByteArray()) : QByteArray();
    };
    const bool gzip = !file.gzipped.isEmpty() && TakesGzip(header("Accept-Encoding"));
    // The form has to be chosen first: a browser holding the plain file does not match the gzip
    // tag.
    const QByteArray& tag = gzip ? file.gzipTag : file.tag;
    WebAnswer answer{200, file.type, {}};
    // Carried by the 304 too. Vary keeps a cache from handing gzip bytes to a client that did not
    // ask for them.
    answer.headers = {{"ETag", tag}, {"Vary", "Accept-Encoding"}};
    if (Matches(header("If-None-Match"), tag)) {
        answer.status = 304;
        return answer;
    }
    if (gzip)
        answer.headers.emplace_back("Content-Encoding", "gzip");
    const QByteArray& bytes = gzip ? file.gzipped : file.plain;
    // The length is passed along because gzip bytes may hold zeros, which would end a C string
    // early.
    answer.body.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return answer;
}

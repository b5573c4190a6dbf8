#pragma once

#include "RecordCache.h"

class OperatorApi;
class ReportMaker;
class SealVerdicts;

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One request as the HTTP server hands it over: the method, the decoded
// path, and the query's parameters by name.
struct WebRequest {
    QByteArray method;
    QByteArray path;
    std::function<std::optional<QString>(const char* name)> parameter;
    // A header of the request, as sent; none when it has none of that name.
    std::function<std::optional<QByteArray>(const char* name)> header = {};
    // A POST's body, bounded; and the address the request came from.
    QByteArray body = {};
    QString remote = {};
};

// The answer to send: status, type and body; HEAD sends all but the body.
// A long body (a CSV of years) is written by stream instead, straight to
// the connection, false when writing failed; its length is then not sent.
struct WebAnswer {
    int status = 200;
    QByteArray contentType;
    std::string body;
    std::vector<std::pair<QByteArray, QByteArray>> headers = {};
    std::function<bool(std::FILE*)> stream = {};
};

// A one-line text answer: a refusal, or why something is not there.
[[nodiscard]] WebAnswer LineAnswer(int status, const QString& line);

// The record's API over the cache: what each path answers, and the one
// line a bad request gets. Nothing a client sends makes it fail otherwise.
class WebApi {
public:
    // Without reports, /report.pdf says they are not offered; without
    // verdicts, /api/verify; without operators, nobody signs in.
    WebApi(RecordCache& cache, QString defaultTable, const ReportMaker* reports = nullptr,
           SealVerdicts* verdicts = nullptr, OperatorApi* operators = nullptr);

    [[nodiscard]] WebAnswer Answer(const WebRequest& request) const;

    // The parameters' limits.
    static constexpr int kFewestPoints = 2;
    static constexpr int kMostPoints = 10000;
    static constexpr int kDefaultPoints = 1000;

private:
    WebAnswer Tables(const WebRequest& request) const;
    WebAnswer Latest(const WebRequest& request) const;
    WebAnswer Summary(const WebRequest& request) const;
    WebAnswer Series(const WebRequest& request) const;
    WebAnswer Days(const WebRequest& request) const;
    WebAnswer Csv(const WebRequest& request) const;
    WebAnswer Report(const WebRequest& request) const;
    WebAnswer Verify(const WebRequest& request) const;

    RecordCache& m_cache;
    QString m_defaultTable;
    const ReportMaker* m_reports;
    SealVerdicts* m_verdicts;
    OperatorApi* m_operators;
};

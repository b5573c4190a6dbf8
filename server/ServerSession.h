#pragma once

#include "MySqlHandles.h"
#include "ServerCancel.h"
#include "ServerConnection.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// A field of an answer; a NULL as nothing.
using Field = std::optional<QByteArray>;
using AnswerRow = std::vector<Field>;
// A row as it streams past, valid only during the call that hands it over.
using FieldView = std::optional<std::string_view>;

// One connection to a server and every call the programs make on it: the
// one owner of a client library handle, lent to a cancel once connected.
// Connecting again takes a new handle, as the library asks.
class ServerSession {
public:
    // cancel, when given, can cut this session's calls from another thread.
    explicit ServerSession(ServerCancel* cancel = nullptr);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    // False only when the library had no memory for a handle.
    [[nodiscard]] bool HasHandle() const { return m_handle != nullptr; }

    // Connects, waiting until made or failed (time-outs included, or the
    // cancel).
    [[nodiscard]] bool Connect(const ConnectionParams& params);
    // The same without blocking: Advance takes what steps the server's
    // answers allow now, FinishConnecting waits for the rest.
    void StartConnecting(const ConnectionParams& params);
    void Advance();
    [[nodiscard]] bool FinishConnecting();
    // Drops the connection; the next Connect starts on a fresh handle.
    void Close();

    // Sends one statement and takes its whole answer; meanwhile, if given,
    // runs once the statement has gone out. True when the server carried it
    // out.
    bool Send(const QByteArray& statement, const std::function<void()>& meanwhile = {});
    // The rows the last statement sent answered.
    [[nodiscard]] const std::vector<AnswerRow>& Answer() const { return m_answer; }
    // The first row of a query's answer, a NULL as an empty field; nothing
    // when the query failed or gave no row.
    [[nodiscard]] std::optional<std::vector<QByteArray>> FirstRow(const QByteArray& query);
    // Sends a query and hands its rows over one by one as the server sends
    // them, none kept. False when the answer did not come whole.
    bool Stream(const QByteArray& query, const std::function<void(std::span<const FieldView>)>& each);

    // What the server said of the last statement.
    // The server connected to, as the library reached it ("host:port" or
    // the socket's path), whoever named it: the program or an option file.
    [[nodiscard]] QString Address() const;
    // The user and the database the connection uses, however they were named.
    [[nodiscard]] QString User() const;
    [[nodiscard]] QString Database() const;
    [[nodiscard]] unsigned int ErrorNumber() const;
    [[nodiscard]] QString ErrorText() const;
    [[nodiscard]] std::uint64_t AffectedRows() const;
    [[nodiscard]] unsigned int WarningCount() const;
    // The GTID the last write's OK told, where the session asked for it to
    // be tracked; empty where the server gave none (no binary log, MySQL).
    [[nodiscard]] QByteArray TrackedGtid() const;

    // The connection's number on the server.
    [[nodiscard]] std::uint64_t ThreadId() const;
    [[nodiscard]] QByteArray ServerInfo() const;
    [[nodiscard]] unsigned long ServerVersion() const;
    [[nodiscard]] bool IsMariaDb() const { return ServerInfo().contains("MariaDB"); }

    // Text as a quoted SQL string for the connection's character set.
    [[nodiscard]] QByteArray Quoted(const QString& text) const;
    // Text from the server, read in the connection's character set.
    [[nodiscard]] QString FromServer(const char* text) const;
    [[nodiscard]] QString FromServer(const Field& text) const
    {
        return text ? FromServer(text->constData()) : QString();
    }

private:
    void NewHandle();

    ServerCancel* m_cancel;
    // Declared in this order so the cancel lets go of the handle, and the
    // pending connection ends, before the handle closes.
    MySqlHandle m_handle;
    std::optional<PendingConnection> m_pending;
    std::optional<CancelAttachment> m_attachment;
    std::vector<AnswerRow> m_answer;
    bool m_used = false;
};

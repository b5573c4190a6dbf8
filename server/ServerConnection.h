#pragma once

#include <mysql.h>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Where a program connects. The window passes its four boxes as typed, empty
// ones as empty texts. A value left out is taken from the option file,
// else the client library's default.
struct ConnectionParams {
    // One server, or a list of them (see ServerList.h) that a logging cycle
    // walks; the connection itself goes to one server, named here.
    std::optional<QString> host;
    std::optional<QString> user;
    std::optional<QString> password;
    std::optional<QString> database;
    // A MariaDB option file read by the client library: its [client] group
    // and optionGroup, for the password above all, and also the port.
    QString optionFile = {};
    QString optionGroup = {};
    // With no option file named: the client's own files (/etc/mysql/my.cnf,
    // ~/.my.cnf), groups [client] and this one, are read, and an empty text
    // above is left out, so the file's value holds. The window's way: the
    // same files for every run of one user, whose journal folder is their
    // own, so the journal's name need not carry it.
    QString defaultFilesGroup = {};
    // The record's table in that database (checked by IsTableName).
    QString table = QStringLiteral("web_temperature1");
    // The host's port; 0: the option file's, or the library's default.
    unsigned int port = 0;

    friend bool operator==(const ConnectionParams&, const ConnectionParams&) = default;
};

// Bounds on every wait for the server, so a call always ends even when the
// server accepts the connection and then stalls.
inline constexpr std::chrono::seconds kConnectTimeout{10};
inline constexpr std::chrono::seconds kReadWriteTimeout{30};

// The client library's global state, made once before any thread uses it.
void PrepareClientLibrary();

// Whether starting a connection to this server looks no name up, which
// can block however the connection is asked for: the host is an address,
// or localhost, or none at all with no option file or environment to name
// one.
[[nodiscard]] bool ConnectsWithoutNameLookup(const ConnectionParams& params);

// A connection to a server, asked for without blocking: the caller does its
// own work while the server sets it up, and may take any step the server's
// answers allow meanwhile. The statements sent once it is made block as
// usual.
class PendingConnection {
public:
    // Sets the time-outs and reads the option file (or the client's own
    // files), then starts connecting on the port given (0: the library's
    // default, or the file's) with no socket and no flags.
    PendingConnection(MYSQL* handle, const ConnectionParams& params);
    ~PendingConnection();
    PendingConnection(const PendingConnection&) = delete;
    PendingConnection& operator=(const PendingConnection&) = delete;

    // Takes what steps the server's answers allow now; never waits.
    void Advance();
    // Waits until the connection is made or has failed (time-outs
    // included). False on failure; mysql_error tells why. With cancelled
    // given, it is asked every so often, and once it says yes the
    // connection's socket is shut here, on the thread that makes it, so
    // the attempt fails at once: no other thread touches a connection the
    // library is still setting up.
    [[nodiscard]] bool Finish(const std::function<bool()>& cancelled = {});

private:
    struct Texts;
    // Until the connection is made or has failed, or only what is ready.
    void Step(bool wait, const std::function<bool()>& cancelled = {});
    // Shuts the socket down once, if it has one yet.
    void Shut();

    MYSQL* m_handle;
    std::unique_ptr<Texts> m_texts;
    MYSQL* m_connected = nullptr;
    int m_waiting = 0; // what the library waits for; none once done
    // When the library's own time-out for its wait ends.
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_shut = false;
};

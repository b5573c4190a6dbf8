#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// A port nothing listens on at this moment, on the loopback address.
[[nodiscard]] std::uint16_t FreeLoopbackPort();

// A throwaway MariaDB server of a test's own, beside the suite's private
// one: the same database, user and password, its own folder and port.
// Stopped and removed with the object.
class SecondServer {
public:
    // Starts it unless not wanted; a port taken meanwhile is tried again
    // on another.
    explicit SecondServer(QString folder, bool wanted = true);
    ~SecondServer();
    SecondServer(const SecondServer&) = delete;
    SecondServer& operator=(const SecondServer&) = delete;

    [[nodiscard]] bool Started() const { return m_started; }
    [[nodiscard]] std::uint16_t Port() const { return m_port; }
    // "host:port", as a client's --host takes it.
    [[nodiscard]] QString Address() const;
    // The temperatures of web_temperature1, in the order stored.
    [[nodiscard]] QStringList Texts() const;
    // "N\tM": web_temperature1's rows with this text, and with any other.
    [[nodiscard]] QString Rows(const QString& text) const;

private:
    [[nodiscard]] QString Query(const QString& statement) const;

    QString m_folder;
    std::uint16_t m_port = 0;
    bool m_started = false;
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <variant>

// Runs vorlane-history on the record this server reads: its connection
// options (never a password) and the record's zone added to each run. The
// server keeps no graphical library and no verifier's memory; a fault in
// the program ends it and not the server.
class HistoryRunner {
public:
    // program: the vorlane-history to run; zone: empty for the system's.
    HistoryRunner(QString program, QStringList connection, QByteArray zone);

    struct Ran {
        int exitCode = 0;
        QByteArray out;
        // The last line it wrote to standard error, without its name.
        QString said;
    };
    // The program's exit code and output, or why it gave none: it did not
    // start, took longer than the limit, crashed or was stopped. A stop set
    // ends it within a tenth of a second.
    [[nodiscard]] std::variant<Ran, QString> Run(QStringList arguments, std::chrono::seconds limit,
                                                 const std::atomic<bool>* stop = nullptr) const;

private:
    QString m_program;
    QStringList m_connection;
    QByteArray m_zone;
};

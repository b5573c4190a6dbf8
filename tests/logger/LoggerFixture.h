#pragma once

#include "SecondServer.h"
#include "SimProcess.h"

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>

// One scrape of the logger's metrics page.
struct Metrics {
    std::map<QString, double> samples;
    QString contentType;

    // A sample of the table web_temperature1, with its result or server
    // label if any.
    [[nodiscard]] std::optional<double> Value(const char* name, const char* result = nullptr,
                                              const char* server = nullptr) const;
};

// The logger's metrics page on this loopback port, read by the reference
// client's parser; no samples if it could not be read.
[[nodiscard]] Metrics Scrape(int port);

// vorlane-logger as a process of its own, against the simulator on a
// pseudo-terminal and the suite's private MariaDB server: each test gets a
// folder, an option file with the password, and a fresh table.
class LoggerFixture : public QObject {
    Q_OBJECT

protected slots:
    void init();
    void cleanup();

protected:
    // Whether the suite's server was started for this run.
    [[nodiscard]] static bool UsesServer();
    // With --verbose, unless m_verbose is cleared: most tests read the list.
    void StartLogger(const QStringList& extra = {});
    // The logger with these arguments alone, its journal in the test's folder.
    void StartBare(const QStringList& arguments);
    // SIGTERM, and the logger gone within 10 s.
    void StopLogger();
    // The cycles whose list the output shows ended ("Close").
    [[nodiscard]] static int ClosedCycles(const QString& out);
    // Everything the logger printed so far.
    QString Output();
    bool WaitForOutput(const QString& text, int timeoutMs);
    [[nodiscard]] int Waiting();
    // The alert script: appends one line per event to alerts.txt.
    QString AlertScript(const QString& body);
    [[nodiscard]] QStringList Alerts() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_link;
    QString m_optionFile;
    std::unique_ptr<SimProcess> m_sim;
    QProcess m_logger;
    QString m_output;
    bool m_verbose = true;
};

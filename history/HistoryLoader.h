#pragma once

#include "HistoryReader.h"
#include "ServerWorker.h"

#include <QObject>

#include <memory>

// Fetches a period on the server worker, so the window stays live; one
// fetch at a time. Results come back as signals emitted on this object's
// thread.
class HistoryLoader : public QObject {
    Q_OBJECT

public:
    explicit HistoryLoader(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(HistoryLoader)
    ~HistoryLoader() override = default;

    [[nodiscard]] bool Busy() const { return m_worker.Busy(); }
    // False while a fetch runs. The wall times are read in the zone named.
    bool Start(const ConnectionParams& params, const Period& period, const QByteArray& zoneId);
    // Lists the database's record tables alone; false while a fetch runs.
    bool ListTables(const ConnectionParams& params);
    void Cancel() { m_worker.Cancel(); }

signals:
    void Progress(qint64 rows);
    void Loaded(std::shared_ptr<const History> history);
    void Failed(const FetchFailure& why);
    // The tables, or why they could not be listed (then none).
    void TablesListed(const QStringList& tables, const QString& error);

private:
    ServerWorker m_worker;
};

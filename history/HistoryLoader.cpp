/*
 * Runs the blocking server calls as jobs on m_worker; each job hands back a closure that holds its
 * result and emits the matching signal. Listing tables and fetching a period share that one
 * worker, so they exclude each other.
 */
#include "HistoryLoader.h"

HistoryLoader::HistoryLoader(QObject* parent)
    : QObject(parent)
{
}

bool HistoryLoader::ListTables(const ConnectionParams& params)
{
    // The failure's cancelled flag is dropped here: TablesListed carries its text alone, with an
    // empty list.
    return m_worker.Start([this, params](ServerCancel& cancel, const ServerWorker::Post&) {
        auto listed = FetchRecordTables(params, &cancel);
        const auto* tables = std::get_if<QStringList>(&listed);
        return std::function<void()>([this, tables = tables ? *tables : QStringList(),
                                      error = tables ? QString() : std::get<FetchFailure>(listed).text] {
            emit TablesListed(tables, error);
        });
    });
}

bool HistoryLoader::Start(const ConnectionParams& params, const Period& period, const QByteArray& zoneId)
{
    return m_worker.Start([this, params, period, zoneId](ServerCancel& cancel,
                                                         const ServerWorker::Post& post) {
        // The posted calls run on this object's thread, and only while the
        // worker, a member of this object, is alive.
        FetchOutcome outcome = FetchHistory(params, period, zoneId, &cancel, [this, &post](std::size_t rows) {
            // rows is copied because the posted call may run later; post can be a reference, since
            // FetchHistory blocks while it reports progress.
            post([this, rows] { emit Progress(static_cast<qint64>(rows)); });
        });
        // Moved into a shared pointer, so copying the closure or passing on the signal doesn't
        // copy the readings.
        if (auto* history = std::get_if<History>(&outcome)) {
            auto loaded = std::make_shared<const History>(std::move(*history));
            return std::function<void()>([this, loaded] { emit Loaded(loaded); });
        }
        return std::function<void()>([this, why = std::get<FetchFailure>(outcome)] { emit Failed(why); });
    });
}

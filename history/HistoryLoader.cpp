#include "HistoryLoader.h"

HistoryLoader::HistoryLoader(QObject* parent)
    : QObject(parent)
{
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { mysql_library_init(0, nullptr, nullptr); });
    connect(this, &HistoryLoader::Loaded, this, [this] { m_busy = false; });
    connect(this, &HistoryLoader::Failed, this, [this] { m_busy = false; });
}

HistoryLoader::~HistoryLoader()
{
    // The thread emits until it ends; joining keeps this object alive for
    // all of it. A cancelled fetch ends at once once connected, else within
    // the connect time-out.
    Cancel();
    Join();
}

void HistoryLoader::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool HistoryLoader::Start(const ConnectionParams& params, const Period& period)
{
    if (m_busy)
        return false;
    Join();
    m_busy = true;
    m_cancel.Reset();
    m_thread = std::thread([this, params, period] {
        mysql_thread_init();
        FetchOutcome outcome = FetchHistory(params, period, &m_cancel,
                                            [this](std::size_t rows) { emit Progress(static_cast<qint64>(rows)); });
        if (auto* history = std::get_if<History>(&outcome))
            emit Loaded(std::make_shared<const History>(std::move(*history)));
        else
            emit Failed(std::get<QString>(outcome));
        mysql_thread_end();
    });
    return true;
}

void HistoryLoader::Cancel() { m_cancel.Cancel(); }

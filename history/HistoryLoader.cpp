#include "HistoryLoader.h"

#include <functional>

HistoryLoader::HistoryLoader(QObject* parent)
    : QObject(parent)
    , m_cancelAgain(new QTimer(this))
{
    PrepareClientLibrary();
    m_cancelAgain->setInterval(50);
    connect(m_cancelAgain, &QTimer::timeout, this, [this] { m_cancel.Cancel(); });
    const auto ended = [this] {
        m_busy = false;
        m_cancelAgain->stop();
    };
    connect(this, &HistoryLoader::Loaded, this, ended);
    connect(this, &HistoryLoader::Failed, this, ended);
}

HistoryLoader::~HistoryLoader()
{
    // The thread emits until it ends; joining keeps this object alive for
    // all of it. Cancelled over and over, it ends within moments.
    while (m_running) {
        m_cancel.Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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
    m_running = true;
    m_thread = std::thread([this, params, period] {
        mysql_thread_init();
        // Signals go out on this object's thread; it outlives the fetch.
        const auto post = [this](std::function<void()> emitSignal) {
            QMetaObject::invokeMethod(this, std::move(emitSignal), Qt::QueuedConnection);
        };
        FetchOutcome outcome = FetchHistory(params, period, &m_cancel, [this, &post](std::size_t rows) {
            post([this, rows] { emit Progress(static_cast<qint64>(rows)); });
        });
        if (auto* history = std::get_if<History>(&outcome)) {
            auto loaded = std::make_shared<const History>(std::move(*history));
            post([this, loaded] { emit Loaded(loaded); });
        } else {
            post([this, why = std::get<QString>(outcome)] { emit Failed(why); });
        }
        mysql_thread_end();
        m_running = false;
    });
    return true;
}

void HistoryLoader::Cancel()
{
    m_cancel.Cancel();
    if (m_busy)
        m_cancelAgain->start();
}

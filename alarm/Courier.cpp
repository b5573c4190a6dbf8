/*
 * Queue in front of one worker thread: Send adds a job under the mutex and wakes Loop, which runs
 * it unlocked and posts its answer to the context's event loop.
 */
#include "Courier.h"

#include <QMetaObject>

// m_thread is declared last, so Loop starts when the other members are ready.
Courier::Courier(QObject* context)
    : m_context(context)
    , m_thread(&Courier::Loop, this)
{
}

Courier::~Courier()
{
    {
        const std::lock_guard lock(m_mutex);
        // Set under the mutex, so Loop cannot miss the wake between its test and its wait.
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    // Bounded: a transfer checks the stop flag several times a second.
    m_thread.join();
}

void Courier::Send(Job job, Answer answer)
{
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.emplace_back(std::move(job), std::move(answer));
    }
    m_wake.notify_one();
}

std::size_t Courier::Pending() const
{
    const std::lock_guard lock(m_mutex);
    return m_jobs.size() + m_running;
}

void Courier::Loop()
{
    for (;;) {
        std::pair<Job, Answer> next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            next = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_running = 1;
        }
        const QString failure = next.first(m_stop);
        {
            const std::lock_guard lock(m_mutex);
            m_running = 0;
        }
        // A job cut short by the stop gets no answer, like the dropped ones.
        if (m_stop)
            return;
        QMetaObject::invokeMethod(
            m_context, [answer = std::move(next.second), failure] { answer(failure); }, Qt::QueuedConnection);
    }
}

#include "ServerCancel.h"

void ServerCancel::Attach(MYSQL* handle)
{
    const std::lock_guard lock(m_lock);
    m_handle = handle;
    m_shutDown = false;
}

void ServerCancel::Detach()
{
    const std::lock_guard lock(m_lock);
    m_handle = nullptr;
}

void ServerCancel::Cancel()
{
    const std::lock_guard lock(m_lock);
    m_cancelled = true;
    // Every read and write on the connection fails from now on, including
    // the one the job is blocked in. Before the connection has its socket
    // the library has nothing to shut and says so (non-zero).
    if (m_handle != nullptr && !m_shutDown)
        m_shutDown = mariadb_cancel(m_handle) == 0;
}

bool ServerCancel::Cancelled() const
{
    const std::lock_guard lock(m_lock);
    return m_cancelled;
}

void ServerCancel::Reset()
{
    const std::lock_guard lock(m_lock);
    m_cancelled = false;
}

CancelAttachment::CancelAttachment(ServerCancel* cancel, MYSQL* handle)
    : m_cancel(cancel)
{
    if (m_cancel != nullptr)
        m_cancel->Attach(handle);
}

CancelAttachment::~CancelAttachment()
{
    if (m_cancel != nullptr)
        m_cancel->Detach();
}

#include "CycleCancel.h"

void CycleCancel::Attach(MYSQL* handle)
{
    const std::lock_guard lock(m_lock);
    m_handle = handle;
}

void CycleCancel::Detach()
{
    const std::lock_guard lock(m_lock);
    m_handle = nullptr;
}

void CycleCancel::Cancel()
{
    const std::lock_guard lock(m_lock);
    m_cancelled = true;
    // Every read and write on the connection fails from now on, including
    // the one the cycle is blocked in.
    if (m_handle != nullptr)
        mariadb_cancel(m_handle);
}

bool CycleCancel::Cancelled() const
{
    const std::lock_guard lock(m_lock);
    return m_cancelled;
}

void CycleCancel::Reset()
{
    const std::lock_guard lock(m_lock);
    m_cancelled = false;
}

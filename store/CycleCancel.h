#pragma once

#include <mysql.h>

#include <mutex>

// Lets another thread end a cycle that waits on the server: the handle in
// use is shut down under the same lock that the cycle holds while it
// attaches or lets go of it, so it is never cancelled after it was closed.
class CycleCancel {
public:
    void Attach(MYSQL* handle);
    void Detach();
    void Cancel();
    [[nodiscard]] bool Cancelled() const;
    // Ready for the next use.
    void Reset();

private:
    mutable std::mutex m_lock;
    MYSQL* m_handle = nullptr;
    bool m_cancelled = false;
};

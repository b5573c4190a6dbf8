#pragma once

#include <mysql.h>

#include <mutex>

// Lets another thread end a job that waits on the server. The handle in use
// is shut down under the same lock the job holds while it attaches or lets
// go of it, so it is never touched after it was closed; and only once: the
// client library frees the connection's I/O object on the failure the shut
// down causes, so a second shut down could reach freed memory or another
// connection's reused descriptor.
class ServerCancel {
public:
    void Attach(MYSQL* handle);
    void Detach();
    // Marks the job cancelled and shuts its connection down, if it has one
    // yet. A job still connecting has no socket to shut: call again until
    // it has.
    void Cancel();
    [[nodiscard]] bool Cancelled() const;
    // Ready for the next job.
    void Reset();

private:
    mutable std::mutex m_lock;
    MYSQL* m_handle = nullptr;
    bool m_cancelled = false;
    bool m_shutDown = false; // the attached handle's connection has been shut
};

// Lends a handle to the cancel for as long as a job uses it.
class CancelAttachment {
public:
    CancelAttachment(ServerCancel* cancel, MYSQL* handle);
    ~CancelAttachment();
    CancelAttachment(const CancelAttachment&) = delete;
    CancelAttachment& operator=(const CancelAttachment&) = delete;

private:
    ServerCancel* m_cancel;
};

/*
 * Puts a layer between SQLite and its default file system that ends the process just before a
 * chosen operation is passed on. InstallCrashingVfs copies the default VFS, replaces its open and
 * delete and registers the copy as the new default, so it has to run before a database is opened.
 * Open then gives the file the table g_methods, whose functions forward to the real file kept
 * behind it. Write, truncate, sync and delete go through one shared counter first.
 */
#include "CrashingVfs.h"

#include <sqlite3.h>

#include <unistd.h>

#include <cstdio>

namespace {

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_crashing{};
sqlite3_io_methods g_methods{};
long g_crashAt = 0;
long g_count = 0;

// The real file follows ours in the same block.
struct File {
    // Has to stay the first member: SQLite hands back a sqlite3_file pointer, which Real casts to
    // File.
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

void Count()
{
    // Raised before the comparison, so the first operation is number 1 and a g_crashAt of 0
    // matches none. With 3, two operations reach the real file and the third ends the process
    // before it is forwarded.
    if (++g_count == g_crashAt) {
        // _exit does not flush stdio, so lines printed but still buffered would be lost without
        // this.
        std::fflush(stdout);
        ::_exit(3);
    }
}

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int ReadAt(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
int WriteAt(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    Count();
    return Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size)
{
    Count();
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags)
{
    Count();
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out)
{
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg)
{
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out)
{
    return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    // Pages read through a map would bypass nothing written, but keep it simple: no map.
    (void)f;
    (void)offset;
    (void)amount;
    *out = nullptr;
    return SQLITE_OK;
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    (void)f;
    (void)offset;
    (void)page;
    return SQLITE_OK;
}

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    (void)vfs;
    auto* ours = reinterpret_cast<File*>(file);
    ours->real = reinterpret_cast<sqlite3_file*>(ours + 1);
    const int opened = g_real->xOpen(g_real, name, ours->real, flags, outFlags);
    // SQLite calls xClose on a file whose pMethods is set, even when xOpen failed, so ours is set
    // just when the real file's is.
    ours->base.pMethods = ours->real->pMethods != nullptr ? &g_methods : nullptr;
    return opened;
}

int Delete(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    (void)vfs;
    Count();
    return g_real->xDelete(g_real, name, syncDir);
}

} // namespace

void InstallCrashingVfs(long crashAt)
{
    g_crashAt = crashAt;
    g_real = sqlite3_vfs_find(nullptr);
    g_methods = {3,
                 Close,
                 ReadAt,
                 WriteAt,
                 Truncate,
                 Sync,
                 FileSize,
                 Lock,
                 Unlock,
                 CheckReservedLock,
                 FileControl,
                 SectorSize,
                 DeviceCharacteristics,
                 ShmMap,
                 ShmLock,
                 ShmBarrier,
                 ShmUnmap,
                 Fetch,
                 Unfetch};
    // Entries not replaced below keep the real functions, and pAppData comes along for them.
    g_crashing = *g_real;
    g_crashing.zName = "crashing";
    // SQLite allocates this many bytes per file: room for File and for the real file that Open
    // places at ours + 1.
    g_crashing.szOsFile = static_cast<int>(sizeof(File)) + g_real->szOsFile;
    g_crashing.xOpen = Open;
    g_crashing.xDelete = Delete;
    sqlite3_vfs_register(&g_crashing, 1);
}

long IoCount() { return g_count; }

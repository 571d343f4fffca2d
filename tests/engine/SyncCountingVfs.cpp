/*
 * Wraps SQLite's default file layer so that each sync of a main database, its rollback journal or
 * its write-ahead log is counted, and each read of a main database file is reported to a callback
 * with its byte offset. The constructor copies the default layer, replaces only its open call, and
 * registers the copy as the new default. Open gives every file a slot holding its counter and
 * hook, followed by the real file, and routes all file calls through a table that forwards to that
 * real file. Counts() and Reset() read and zero the three counters.
 */
#include "tests/engine/SyncCountingVfs.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

namespace taluvo::test {

namespace {

// The counting file: our methods first, the real file's storage right behind it.
struct SFile {
    // Must stay first: SQLite passes a plain sqlite3_file pointer, and Of() casts it back to
    // SFile.
    sqlite3_file base;
    std::atomic<int>* counter; // null for files whose waits are not counted (temporary files)
    const CSyncCountingVfs::ReadHook* onRead; // a main database file's, else null
    // The real layer's file object starts directly after this struct, in the extra room the
    // constructor adds to szOsFile.
    sqlite3_file* Real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

SFile* Of(sqlite3_file* file)
{
    return reinterpret_cast<SFile*>(file);
}

// Fires only when the file has a hook and that hook holds a callable. Both Read and Fetch call it,
// so memory-mapped reads are reported as well as ordinary ones.
void ShowRead(sqlite3_file* f, sqlite3_int64 offset)
{
    if (const CSyncCountingVfs::ReadHook* hook = Of(f)->onRead; hook && *hook)
        (*hook)(offset);
}

int Close(sqlite3_file* f)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xClose(real);
}
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    ShowRead(f, offset);
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xRead(real, buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xWrite(real, buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xTruncate(real, size);
}
// Counts the sync request before forwarding it, whether or not the real sync then succeeds.
int Sync(sqlite3_file* f, int flags)
{
    if (Of(f)->counter)
        ++*Of(f)->counter;
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xSync(real, flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xFileSize(real, size);
}
int Lock(sqlite3_file* f, int level)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xLock(real, level);
}
int Unlock(sqlite3_file* f, int level)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xUnlock(real, level);
}
int CheckReservedLock(sqlite3_file* f, int* result)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xCheckReservedLock(real, result);
}
int FileControl(sqlite3_file* f, int op, void* arg)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xFileControl(real, op, arg);
}
int SectorSize(sqlite3_file* f)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xSectorSize(real);
}
int DeviceCharacteristics(sqlite3_file* f)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xDeviceCharacteristics(real);
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** address)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xShmMap(real, region, size, extend, address);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xShmLock(real, offset, n, flags);
}
void ShmBarrier(sqlite3_file* f)
{
    sqlite3_file* real = Of(f)->Real();
    real->pMethods->xShmBarrier(real);
}
int ShmUnmap(sqlite3_file* f, int deleteFlag)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xShmUnmap(real, deleteFlag);
}
int Fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** page)
{
    ShowRead(f, offset);
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xFetch(real, offset, amount, page);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page)
{
    sqlite3_file* real = Of(f)->Real();
    return real->pMethods->xUnfetch(real, offset, page);
}

// Version 3, so SQLite may also use the shared-memory and fetch entries. Every entry except Read,
// Sync and Fetch simply forwards to the real file.
const sqlite3_io_methods kMethods = { 3, Close, Read, Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock,
    FileControl, SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, Fetch, Unfetch };

} // namespace

// Must stay at a fixed address while registered. pAppData points back here, so Open can find both
// the real layer and the owner's counters.
struct CSyncCountingVfs::SState {
    sqlite3_vfs vfs;
    sqlite3_vfs* real;
    CSyncCountingVfs* owner;
};

namespace {

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* state = static_cast<CSyncCountingVfs::SState*>(vfs->pAppData);
    SFile* file = Of(f);
    // Cleared first, so that a failed real open leaves this file without methods.
    file->base.pMethods = nullptr;
    // Chooses a counter from the open flags. Any other file, such as a temporary file, gets null
    // and its syncs are not counted.
    file->counter = (flags & SQLITE_OPEN_MAIN_DB) ? &state->owner->m_database
        : (flags & SQLITE_OPEN_MAIN_JOURNAL)      ? &state->owner->m_journal
        : (flags & SQLITE_OPEN_WAL)               ? &state->owner->m_log
                                                  : nullptr;
    file->onRead = (flags & SQLITE_OPEN_MAIN_DB) ? &state->owner->m_onDatabaseRead : nullptr;
    const int rc = state->real->xOpen(state->real, name, file->Real(), flags, outFlags);
    // SQLite closes a file only when it has methods; a failed open leaves none.
    if (file->Real()->pMethods)
        file->base.pMethods = &kMethods;
    return rc;
}

} // namespace

CSyncCountingVfs::CSyncCountingVfs(ReadHook onDatabaseRead)
    : m_onDatabaseRead(std::move(onDatabaseRead))
    , m_pState(new SState {})
{
    m_pState->real = sqlite3_vfs_find(nullptr);
    m_pState->owner = this;
    // The real layer's other calls (names, access, time) work unchanged through a copy of it.
    std::memcpy(&m_pState->vfs, m_pState->real, sizeof(sqlite3_vfs));
    // Each file slot is the SFile header followed by the real layer's own file space.
    m_pState->vfs.szOsFile = static_cast<int>(sizeof(SFile)) + m_pState->real->szOsFile;
    m_pState->vfs.zName = "taluvo-sync-counting";
    m_pState->vfs.pAppData = m_pState;
    m_pState->vfs.xOpen = Open;
    m_pState->vfs.pNext = nullptr;
    // Registered as the default (second argument 1), so any connection opened without naming a
    // layer goes through these wrappers.
    sqlite3_vfs_register(&m_pState->vfs, 1);
}

CSyncCountingVfs::~CSyncCountingVfs()
{
    // Open files point at this object's counters and hook, so their connections must be closed
    // before it is destroyed. Registering the real layer again makes it the default once more.
    sqlite3_vfs_unregister(&m_pState->vfs);
    sqlite3_vfs_register(m_pState->real, 1);
    delete m_pState;
}

SSyncCounts CSyncCountingVfs::Counts() const
{
    // Each counter is loaded separately, so under concurrent syncs the three values are not taken
    // at a single instant.
    return { m_database.load(), m_journal.load(), m_log.load() };
}

void CSyncCountingVfs::Reset()
{
    m_database = 0;
    m_journal = 0;
    m_log = 0;
}

} // namespace taluvo::test

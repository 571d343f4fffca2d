/*
 * Runs a compiled statement in one of three ways: to its end for a change count, as a cursor that
 * borrows the handle, or as a cursor that takes the handle over. Parameters are bound by SQLite's
 * 1-based index, and SQLite copies each value at once. A statement of its own is finalized when
 * the object ends. One lent from the connection's kept map is reset, has its values cleared and
 * its shared hold dropped, so the map can lend it again. Failures of running, resetting and
 * finalizing pass through Noted with the connection's shared mark.
 */
#include "core/db/SqlStatement.h"

#include "core/db/SqlInternal.h"

#include <sqlite3.h>

using taluvo::sqlwrap::LetGoOfKept;
using taluvo::sqlwrap::Noted;
using taluvo::sqlwrap::ThrowWrapperError;

CSqlStatement::CSqlStatement() = default;

CSqlStatement::CSqlStatement(sqlite3* db, sqlite3_stmt* vm, std::shared_ptr<SSqlDamageMark> mark)
    : m_pDB(db)
    , m_pVM(vm)
    , m_mark(std::move(mark))
{
}

// The kept handle is copied out for direct use; a non-null m_kept is what makes finalize hand it
// back instead of finalizing it.
CSqlStatement::CSqlStatement(sqlite3* db, std::shared_ptr<SSqlKeptStatement> kept, std::shared_ptr<SSqlDamageMark> mark)
    : m_pDB(db)
    , m_pVM(kept->vm)
    , m_kept(std::move(kept))
    , m_mark(std::move(mark))
{
}

// The source loses only its handle, which is enough, because finalize and requireVM both start
// from it.
CSqlStatement::CSqlStatement(CSqlStatement&& rhs) noexcept
    : m_pDB(rhs.m_pDB)
    , m_pVM(rhs.m_pVM)
    , m_kept(std::move(rhs.m_kept))
    , m_mark(std::move(rhs.m_mark))
{
    rhs.m_pVM = nullptr;
}

CSqlStatement& CSqlStatement::operator=(CSqlStatement&& rhs) noexcept
{
    if (this != &rhs) {
        release();
        m_pDB = rhs.m_pDB;
        m_pVM = rhs.m_pVM;
        m_kept = std::move(rhs.m_kept);
        m_mark = std::move(rhs.m_mark);
        rhs.m_pVM = nullptr;
    }
    return *this;
}

CSqlStatement::~CSqlStatement()
{
    release();
}

void CSqlStatement::release() noexcept
{
    try {
        finalize();
    } catch (const CSqlException&) {
    }
}

void CSqlStatement::requireDB()
{
    if (!m_pDB)
        ThrowWrapperError("Database not open");
}

void CSqlStatement::requireVM()
{
    if (!m_pVM)
        ThrowWrapperError("Null Virtual Machine pointer");
}

int CSqlStatement::execDML()
{
    requireDB();
    requireVM();
    // After SQLITE_DONE the change count comes from sqlite3_changes, and the reset readies the
    // statement for another run; bound values stay in place.
    int rc = sqlite3_step(m_pVM);
    if (rc == SQLITE_DONE) {
        const int changes = sqlite3_changes(m_pDB);
        rc = sqlite3_reset(m_pVM);
        if (rc != SQLITE_OK)
            throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
        return changes;
    }
    // Any other step result ends the run; the reset returns the step's error code, which becomes
    // the exception's code.
    rc = sqlite3_reset(m_pVM);
    throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
}

CSqlQuery CSqlStatement::runQuery()
{
    requireDB();
    requireVM();
    int rc = sqlite3_step(m_pVM);
    // The query borrows the handle, so this statement has to outlive it; when the query ends it
    // only resets the handle for the next run.
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return CSqlQuery(m_pDB, m_pVM, rc == SQLITE_DONE, false, m_mark);
    rc = sqlite3_reset(m_pVM);
    throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
}

CSqlQuery CSqlStatement::runQueryHandingOver()
{
    requireDB();
    requireVM();
    const int rc = sqlite3_step(m_pVM);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        // The error is built before release, which resets or finalizes the handle and could
        // replace the connection's message.
        const CSqlException error(sqlite3_reset(m_pVM), sqlite3_errmsg(m_pDB));
        release();
        throw Noted(m_mark.get(), error);
    }
    const bool eof = rc == SQLITE_DONE;
    sqlite3_stmt* vm = m_pVM;
    // Clearing the handle first keeps this object's destructor away from the statement the query
    // now holds.
    m_pVM = nullptr;
    // A kept statement's shared hold moves to the query, which gives it back through LetGoOfKept;
    // otherwise the query owns the handle and finalizes it.
    if (m_kept)
        return CSqlQuery(m_pDB, std::move(m_kept), eof, m_mark);
    return CSqlQuery(m_pDB, vm, eof, true, m_mark);
}

void CSqlStatement::bind(int param, const char* value)
{
    requireVM();
    // A length of -1 reads up to the terminating zero, and SQLITE_TRANSIENT has SQLite copy the
    // text, so the caller's buffer may go right after the call. Binding errors are thrown without
    // Noted and do not mark the connection.
    const int rc = sqlite3_bind_text(m_pVM, param, value, -1, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw CSqlException(rc, "Error binding string param");
}

void CSqlStatement::bind(int param, int value)
{
    requireVM();
    const int rc = sqlite3_bind_int(m_pVM, param, value);
    if (rc != SQLITE_OK)
        throw CSqlException(rc, "Error binding int param");
}

void CSqlStatement::bind(int param, int64_t value)
{
    requireVM();
    const int rc = sqlite3_bind_int64(m_pVM, param, value);
    if (rc != SQLITE_OK)
        throw CSqlException(rc, "Error binding int64 param");
}

void CSqlStatement::bind(int param, double value)
{
    requireVM();
    const int rc = sqlite3_bind_double(m_pVM, param, value);
    if (rc != SQLITE_OK)
        throw CSqlException(rc, "Error binding double param");
}

void CSqlStatement::bind(int param, const unsigned char* blob, int length)
{
    requireVM();
    // The blob is copied in the same way; length is its byte count.
    const int rc = sqlite3_bind_blob(m_pVM, param, blob, length, SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        throw CSqlException(rc, "Error binding blob param");
}

void CSqlStatement::bindNull(int param)
{
    requireVM();
    const int rc = sqlite3_bind_null(m_pVM, param);
    if (rc != SQLITE_OK)
        throw CSqlException(rc, "Error binding NULL param");
}

void CSqlStatement::reset()
{
    if (!m_pVM)
        return;
    // A missing handle makes this a no-op, unlike the run methods, which throw.
    const int rc = sqlite3_reset(m_pVM);
    if (rc != SQLITE_OK)
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
}

void CSqlStatement::finalize()
{
    if (!m_pVM)
        return;
    // A kept statement is only reset and cleared of values, and it stays compiled in the
    // connection's map.
    if (m_kept) {
        LetGoOfKept(m_pVM);
        m_kept.reset();
        m_pVM = nullptr;
        return;
    }
    const int rc = sqlite3_finalize(m_pVM);
    // The handle is cleared before the throw, so the destructor does not finalize it again.
    m_pVM = nullptr;
    if (rc != SQLITE_OK)
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
}

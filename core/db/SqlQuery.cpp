/*
 * Reads the rows of a statement that has already been stepped once, one row at a time, with
 * columns looked up by index or by name. Who holds the handle decides how the cursor lets go of
 * it. A handle of its own is finalized. One borrowed from a CSqlStatement is only reset. A kept
 * statement, held through a shared pointer, is reset and has its values cleared. SQLite failures
 * pass through Noted with the connection's shared damage mark, while misuse (no statement, a bad
 * index or name) throws a wrapper error. Moving hands the handle over and leaves the source empty.
 */
#include "core/db/SqlQuery.h"

#include "core/db/SqlInternal.h"

#include <sqlite3.h>

#include <cstring>

using taluvo::sqlwrap::LetGoOfKept;
using taluvo::sqlwrap::Noted;
using taluvo::sqlwrap::ThrowWrapperError;

namespace {

// The column's value as read gives it, or nullValue for NULL.
template <typename Value, typename Read> Value ColumnOr(sqlite3_stmt* vm, int col, Value nullValue, Read read)
{
    // The type is tested first because SQLite's readers turn NULL into 0, 0.0 or a null pointer;
    // with the test, getStringField gives the caller's default ("" unless another is passed)
    // rather than a null pointer.
    return sqlite3_column_type(vm, col) == SQLITE_NULL ? nullValue : static_cast<Value>(read(vm, col));
}

const char* ColumnString(sqlite3_stmt* vm, int col)
{
    // Adapts sqlite3_column_text, which yields unsigned char text, to the const char* that
    // ColumnOr casts to.
    return reinterpret_cast<const char*>(sqlite3_column_text(vm, col));
}

} // namespace

CSqlQuery::CSqlQuery() = default;

// The column count is read once here; a null statement gives zero columns, and every read on it
// throws in requireStatement first.
CSqlQuery::CSqlQuery(sqlite3* db, sqlite3_stmt* vm, bool eof, bool ownVM, std::shared_ptr<SSqlDamageMark> mark)
    : m_pDB(db)
    , m_pVM(vm)
    , m_bEof(eof)
    , m_nCols(vm ? sqlite3_column_count(vm) : 0)
    , m_bOwnVM(ownVM)
    , m_mark(std::move(mark))
{
}

// Delegates with ownVM false, because a query never finalizes a kept statement; setting m_kept
// afterwards is what sends finalize to LetGoOfKept.
CSqlQuery::CSqlQuery(
    sqlite3* db, std::shared_ptr<SSqlKeptStatement> kept, bool eof, std::shared_ptr<SSqlDamageMark> mark)
    : CSqlQuery(db, kept->vm, eof, false, std::move(mark))
{
    m_kept = std::move(kept);
}

// The source keeps its other fields but loses the handle and reads as ended, so its destructor
// finds nothing to let go of.
CSqlQuery::CSqlQuery(CSqlQuery&& rhs) noexcept
    : m_pDB(rhs.m_pDB)
    , m_pVM(rhs.m_pVM)
    , m_bEof(rhs.m_bEof)
    , m_nCols(rhs.m_nCols)
    , m_bOwnVM(rhs.m_bOwnVM)
    , m_kept(std::move(rhs.m_kept))
    , m_mark(std::move(rhs.m_mark))
{
    rhs.m_pVM = nullptr;
    rhs.m_bEof = true;
}

CSqlQuery& CSqlQuery::operator=(CSqlQuery&& rhs) noexcept
{
    if (this != &rhs) {
        // The handle held before is let go of first (reset, finalized or handed back, errors
        // swallowed), because its fields are overwritten next.
        release();
        m_pDB = rhs.m_pDB;
        m_pVM = rhs.m_pVM;
        m_bEof = rhs.m_bEof;
        m_nCols = rhs.m_nCols;
        m_bOwnVM = rhs.m_bOwnVM;
        m_kept = std::move(rhs.m_kept);
        m_mark = std::move(rhs.m_mark);
        rhs.m_pVM = nullptr;
        rhs.m_bEof = true;
    }
    return *this;
}

CSqlQuery::~CSqlQuery()
{
    release();
}

void CSqlQuery::release() noexcept
{
    // Errors are dropped because the destructor and move assignment are noexcept; a caller who
    // needs the failure calls finalize directly.
    try {
        finalize();
    } catch (const CSqlException&) {
    }
}

void CSqlQuery::requireStatement()
{
    if (!m_pVM)
        ThrowWrapperError("Null Virtual Machine pointer");
}

void CSqlQuery::requireColumn(int col)
{
    requireStatement();
    // Valid columns are 0 to m_nCols - 1: with three columns, both 3 and -1 throw.
    if (col < 0 || col > m_nCols - 1)
        ThrowWrapperError("Invalid field index requested");
}

int CSqlQuery::columnCount()
{
    requireStatement();
    return m_nCols;
}

int CSqlQuery::columnIndex(const char* field)
{
    requireStatement();
    if (field) {
        // Names are compared exactly and the first match wins, so a later column with the same
        // name cannot be reached by name.
        for (int col = 0; col < m_nCols; ++col) {
            const char* name = sqlite3_column_name(m_pVM, col);
            if (name && std::strcmp(field, name) == 0)
                return col;
        }
    }
    ThrowWrapperError("Invalid field name requested");
}

const char* CSqlQuery::columnName(int col)
{
    requireColumn(col);
    return sqlite3_column_name(m_pVM, col);
}

const char* CSqlQuery::columnDeclType(int col)
{
    requireColumn(col);
    return sqlite3_column_decltype(m_pVM, col);
}

int CSqlQuery::columnType(int col)
{
    requireColumn(col);
    return sqlite3_column_type(m_pVM, col);
}

const char* CSqlQuery::columnText(int col)
{
    requireColumn(col);
    return reinterpret_cast<const char*>(sqlite3_column_text(m_pVM, col));
}

int CSqlQuery::getIntField(int col, int nullValue)
{
    requireColumn(col);
    return ColumnOr(m_pVM, col, nullValue, sqlite3_column_int);
}

std::optional<long long> CSqlQuery::integerField(int col)
{
    requireColumn(col);
    // Only a stored integer counts: the text '12' or the real 12.0 gives nothing instead of being
    // converted.
    if (sqlite3_column_type(m_pVM, col) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(m_pVM, col);
}

int CSqlQuery::getIntField(const char* field, int nullValue)
{
    return getIntField(columnIndex(field), nullValue);
}

double CSqlQuery::getDoubleField(int col, double nullValue)
{
    requireColumn(col);
    return ColumnOr(m_pVM, col, nullValue, sqlite3_column_double);
}

double CSqlQuery::getDoubleField(const char* field, double nullValue)
{
    return getDoubleField(columnIndex(field), nullValue);
}

const char* CSqlQuery::getStringField(int col, const char* nullValue)
{
    requireColumn(col);
    return ColumnOr(m_pVM, col, nullValue, ColumnString);
}

const char* CSqlQuery::getStringField(const char* field, const char* nullValue)
{
    return getStringField(columnIndex(field), nullValue);
}

const unsigned char* CSqlQuery::blobField(const char* field, int& length)
{
    const int col = columnIndex(field);
    // The blob is fetched before its length, the order SQLite documents for reading a value; the
    // index comes from columnIndex and is therefore in range.
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(m_pVM, col));
    length = sqlite3_column_bytes(m_pVM, col);
    return data;
}

bool CSqlQuery::isNullField(int col)
{
    requireColumn(col);
    return sqlite3_column_type(m_pVM, col) == SQLITE_NULL;
}

bool CSqlQuery::isNullField(const char* field)
{
    return isNullField(columnIndex(field));
}

bool CSqlQuery::eof()
{
    // After finalize or a failed step this throws instead of answering true, since the handle is
    // gone.
    requireStatement();
    return m_bEof;
}

void CSqlQuery::stepRow()
{
    requireStatement();
    // Stepping past the end would make SQLite run the statement again from its first row.
    if (m_bEof)
        return;
    const int rc = sqlite3_step(m_pVM);
    if (rc == SQLITE_DONE) {
        m_bEof = true;
    } else if (rc != SQLITE_ROW) {
        // A statement that belongs to a CSqlStatement is only reset: its owner finalizes it.
        const int result = m_bOwnVM ? sqlite3_finalize(m_pVM) : sqlite3_reset(m_pVM);
        // The kept statement was reset just above; clearing its values and dropping the hold
        // leaves it ready for the connection's next user.
        if (m_kept) {
            sqlite3_clear_bindings(m_pVM);
            m_kept.reset();
        }
        // With the handle nulled, later reads throw and finalize has nothing left to release.
        m_pVM = nullptr;
        m_bEof = true;
        throw Noted(m_mark.get(), CSqlException(result, sqlite3_errmsg(m_pDB)));
    }
}

void CSqlQuery::finalize()
{
    if (!m_pVM)
        return;
    // The handle is cleared before any SQLite call, so a throw from sqlite3_finalize below leaves
    // nothing for release to finalize a second time.
    sqlite3_stmt* vm = m_pVM;
    m_pVM = nullptr;
    m_bEof = true;
    if (m_kept) {
        LetGoOfKept(vm);
        m_kept.reset();
        return;
    }
    // A borrowed handle stays compiled for its CSqlStatement, which can run it again after this
    // reset.
    if (!m_bOwnVM) {
        sqlite3_reset(vm);
        return;
    }
    const int rc = sqlite3_finalize(vm);
    if (rc != SQLITE_OK)
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
}

/*
 * Implements the SQLite wrapper as one unit: the exception that carries a code and an
 * SQLite-allocated message, the cursor, the text table, the bound statement, the connection and
 * the formatting buffer. The connection owns the sqlite3 handle and a map of kept statements that
 * it lends out under a lock. It also owns a damage mark that it shares with each statement and
 * query it creates, so a corruption error met in any of them marks the connection. Busy and
 * progress callbacks bound how long a statement waits for a lock or runs. Statements and queries
 * let go of a handle in one of three ways, depending on who owns it.
 */
#include "core/db/SqlWrapper.h"

#include "platform/base/FileWrite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

// first holds the first damage error and is set only once; onFound runs at that moment, on the
// thread that met the error.
struct SSqlDamageMark {
    std::optional<CSqlException> first;
    std::function<void(const CSqlException&)> onFound;
};

namespace {

[[noreturn]] void ThrowWrapperError(const char* message)
{
    // Wrapper errors carry SQLWRAP_ERROR in place of an SQLite result code.
    throw CSqlException(SQLWRAP_ERROR, message);
}

// The runtime's decimal conversion, without its undefined overflow: out-of-range values wrap to 32
// bits the way the stored unsigned values expect ("4294967295" reads as -1).
int DecimalToInt(const char* text)
{
    if (!text)
        return 0;
    // strtoll saturates outside the long long range, and the cast to int keeps the low 32 bits, so
    // "4294967296" reads as 0.
    return static_cast<int>(static_cast<int64_t>(std::strtoll(text, nullptr, 10)));
}

// A file name of its own: not SQLite's private temporary database ("") nor ":memory:" nor a URI.
bool IsPlainFilePath(const char* path)
{
    // "data.db" passes, while "", ":memory:", "file:data.db" and a null path do not.
    return path && *path && std::strcmp(path, ":memory:") != 0 && std::strncmp(path, "file:", 5) != 0;
}

// A kept statement let go of by its holder: no longer in progress, so it holds no read
// transaction, and without its values, so that no use sees those of the one before.
void LetGoOfKept(sqlite3_stmt* vm) noexcept
{
    // The reset repeats the last step's error, which that step reported already.
    sqlite3_reset(vm);
    // Clearing after the reset leaves every parameter NULL for the next borrower.
    sqlite3_clear_bindings(vm);
}

// Every SQLite failure of a connection's statements passes here on its way to the caller: one that
// says the file is damaged marks the connection, whoever catches it later and whatever it does then.
const CSqlException& Noted(SSqlDamageMark* mark, const CSqlException& error)
{
    // The low byte of an extended result code is its primary code, so the extended forms of
    // SQLITE_CORRUPT count as damage too.
    const int primary = error.errorCode() & 0xFF;
    // Only the first damage is kept and reported; later damage leaves the mark and the callback
    // untouched.
    if (mark && !mark->first && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)) {
        mark->first = error;
        if (mark->onFound)
            mark->onFound(error);
    }
    // Returns its argument, so throw Noted(...) throws a copy of the error it was given.
    return error;
}

} // namespace

struct SSqlKeptStatement {
    explicit SSqlKeptStatement(sqlite3_stmt* compiled)
        : vm(compiled)
    {
    }
    // Runs when the last holder lets go: the connection's map, or a statement or query the handle
    // was lent to.
    ~SSqlKeptStatement() { sqlite3_finalize(vm); }
    SSqlKeptStatement(const SSqlKeptStatement&) = delete;
    SSqlKeptStatement& operator=(const SSqlKeptStatement&) = delete;

    // Const: the object stands for one compiled statement for its whole life.
    sqlite3_stmt* const vm;
};

// ---- CSqlException ----------------------------------------------------------------------------

CSqlException::CSqlException(int code, const char* message, bool ownsMessage)
    : m_code(code)
{
    // The text is copied into SQLite memory behind the code's name and number: SQLITE_BUSY with
    // text m gives "SQLITE_BUSY[5]: m", and a null text leaves the tail empty.
    m_message = sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(code), code, message ? message : "");
    // ownsMessage hands over text that SQLite allocated (an exec or get_table error), which is
    // freed once it has been copied.
    if (ownsMessage && message)
        sqlite3_free(const_cast<char*>(message));
}

// Each copy duplicates the message, so each exception frees only its own; the copy a throw makes
// depends on this.
CSqlException::CSqlException(const CSqlException& rhs)
    : m_code(rhs.m_code)
    , m_message(rhs.m_message ? sqlite3_mprintf("%s", rhs.m_message) : nullptr)
{
}

CSqlException& CSqlException::operator=(const CSqlException& rhs)
{
    if (this != &rhs) {
        // The new copy is made before the old text is freed.
        char* copy = rhs.m_message ? sqlite3_mprintf("%s", rhs.m_message) : nullptr;
        sqlite3_free(m_message);
        m_code = rhs.m_code;
        m_message = copy;
    }
    return *this;
}

CSqlException::~CSqlException()
{
    sqlite3_free(m_message);
}

const char* CSqlException::errorCodeAsString(int code)
{
    // The whole code is matched, so only primary codes and SQLWRAP_ERROR get a name; any other
    // value prints UNKNOWN_ERROR, with its number still in the message.
    switch (code) {
    case SQLITE_OK:
        return "SQLITE_OK";
    case SQLITE_ERROR:
        return "SQLITE_ERROR";
    case SQLITE_INTERNAL:
        return "SQLITE_INTERNAL";
    case SQLITE_PERM:
        return "SQLITE_PERM";
    case SQLITE_ABORT:
        return "SQLITE_ABORT";
    case SQLITE_BUSY:
        return "SQLITE_BUSY";
    case SQLITE_LOCKED:
        return "SQLITE_LOCKED";
    case SQLITE_NOMEM:
        return "SQLITE_NOMEM";
    case SQLITE_READONLY:
        return "SQLITE_READONLY";
    case SQLITE_INTERRUPT:
        return "SQLITE_INTERRUPT";
    case SQLITE_IOERR:
        return "SQLITE_IOERR";
    case SQLITE_CORRUPT:
        return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND:
        return "SQLITE_NOTFOUND";
    case SQLITE_FULL:
        return "SQLITE_FULL";
    case SQLITE_CANTOPEN:
        return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL:
        return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY:
        return "SQLITE_EMPTY";
    case SQLITE_SCHEMA:
        return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG:
        return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT:
        return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH:
        return "SQLITE_MISMATCH";
    case SQLITE_MISUSE:
        return "SQLITE_MISUSE";
    case SQLITE_NOLFS:
        return "SQLITE_NOLFS";
    case SQLITE_AUTH:
        return "SQLITE_AUTH";
    case SQLITE_FORMAT:
        return "SQLITE_FORMAT";
    case SQLITE_RANGE:
        return "SQLITE_RANGE";
    case SQLITE_ROW:
        return "SQLITE_ROW";
    case SQLITE_DONE:
        return "SQLITE_DONE";
    case SQLWRAP_ERROR:
        return "SQLWRAP_ERROR";
    default:
        return "UNKNOWN_ERROR";
    }
}

// ---- CSqlQuery --------------------------------------------------------------------------------

CSqlQuery::CSqlQuery() = default;

// ownVM decides the ending: true finalizes the handle, and false only resets it for the
// CSqlStatement that owns it.
CSqlQuery::CSqlQuery(sqlite3* db, sqlite3_stmt* vm, bool eof, bool ownVM, std::shared_ptr<SSqlDamageMark> mark)
    : m_pDB(db)
    , m_pVM(vm)
    , m_bEof(eof)
    , m_nCols(vm ? sqlite3_column_count(vm) : 0)
    , m_bOwnVM(ownVM)
    , m_mark(std::move(mark))
{
}

// Delegates with ownVM false and then holds the kept statement, which makes finalize hand it back
// instead.
CSqlQuery::CSqlQuery(
    sqlite3* db, std::shared_ptr<SSqlKeptStatement> kept, bool eof, std::shared_ptr<SSqlDamageMark> mark)
    : CSqlQuery(db, kept->vm, eof, false, std::move(mark))
{
    m_kept = std::move(kept);
}

// The source is left without a handle and marked ended, so its destructor does nothing.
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
        // The old handle is let go of before the source's fields are taken, and failures there are
        // swallowed.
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
    try {
        // Errors are dropped because the destructor and move assignment are noexcept.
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
    // A result with zero columns makes every index throw.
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
        // The match is exact and case-sensitive, and the first column with the name wins.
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
    // NULL is tested first because sqlite3_column_int would read it as 0, which cannot be told
    // apart from a stored 0.
    if (sqlite3_column_type(m_pVM, col) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_int(m_pVM, col);
}

int CSqlQuery::getIntField(const char* field, int nullValue)
{
    return getIntField(columnIndex(field), nullValue);
}

double CSqlQuery::getDoubleField(int col, double nullValue)
{
    requireColumn(col);
    if (sqlite3_column_type(m_pVM, col) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_double(m_pVM, col);
}

double CSqlQuery::getDoubleField(const char* field, double nullValue)
{
    return getDoubleField(columnIndex(field), nullValue);
}

const char* CSqlQuery::getStringField(int col, const char* nullValue)
{
    requireColumn(col);
    // Without this test a NULL column would give a null pointer instead of nullValue.
    if (sqlite3_column_type(m_pVM, col) == SQLITE_NULL)
        return nullValue;
    // The text lives in the statement and is replaced on the next step, reset or finalize.
    return reinterpret_cast<const char*>(sqlite3_column_text(m_pVM, col));
}

const char* CSqlQuery::getStringField(const char* field, const char* nullValue)
{
    return getStringField(columnIndex(field), nullValue);
}

const unsigned char* CSqlQuery::blobField(const char* field, int& length)
{
    const int col = columnIndex(field);
    // The blob is read before its byte count, the order SQLite documents, because the count
    // reflects any conversion the first call makes.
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
    // Throws once the handle is gone (after finalize or a failed step) instead of answering true.
    requireStatement();
    return m_bEof;
}

void CSqlQuery::stepRow()
{
    requireStatement();
    // Stepping past the end would make SQLite run the statement again from its first row.
    if (m_bEof)
        return;
    // SQLITE_ROW leaves the new row readable, SQLITE_DONE ends the cursor, and anything else is an
    // error.
    const int rc = sqlite3_step(m_pVM);
    if (rc == SQLITE_DONE) {
        m_bEof = true;
    } else if (rc != SQLITE_ROW) {
        // A statement that belongs to a CSqlStatement is only reset: its owner finalizes it.
        const int result = m_bOwnVM ? sqlite3_finalize(m_pVM) : sqlite3_reset(m_pVM);
        // A kept statement also has its values cleared and its hold dropped, which matches
        // LetGoOfKept after the reset above.
        if (m_kept) {
            sqlite3_clear_bindings(m_pVM);
            m_kept.reset();
        }
        // With the handle nulled, later reads throw and finalize has nothing left to do.
        m_pVM = nullptr;
        m_bEof = true;
        throw Noted(m_mark.get(), CSqlException(result, sqlite3_errmsg(m_pDB)));
    }
}

void CSqlQuery::finalize()
{
    if (!m_pVM)
        return;
    // The fields are cleared before any SQLite call, so the destructor does not repeat a finalize
    // that threw.
    sqlite3_stmt* vm = m_pVM;
    m_pVM = nullptr;
    m_bEof = true;
    if (m_kept) {
        LetGoOfKept(vm);
        m_kept.reset();
        return;
    }
    // A handle borrowed from a CSqlStatement is reset so it can run again, and the code reset
    // returns is not checked here.
    if (!m_bOwnVM) {
        sqlite3_reset(vm);
        return;
    }
    const int rc = sqlite3_finalize(vm);
    if (rc != SQLITE_OK)
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
}

// ---- CSqlTable --------------------------------------------------------------------------------

CSqlTable::CSqlTable() = default;

CSqlTable::CSqlTable(char** results, int rows, int cols)
    : m_paszResults(results)
    , m_nRows(rows)
    , m_nCols(cols)
{
}

// Takes the array and leaves the source without one, so only this table frees it.
CSqlTable::CSqlTable(CSqlTable&& rhs) noexcept
    : m_paszResults(rhs.m_paszResults)
    , m_nRows(rhs.m_nRows)
    , m_nCols(rhs.m_nCols)
    , m_nCurrentRow(rhs.m_nCurrentRow)
{
    rhs.m_paszResults = nullptr;
}

CSqlTable& CSqlTable::operator=(CSqlTable&& rhs) noexcept
{
    if (this != &rhs) {
        // The table's own array is freed before the source's is taken.
        finalize();
        m_paszResults = rhs.m_paszResults;
        m_nRows = rhs.m_nRows;
        m_nCols = rhs.m_nCols;
        m_nCurrentRow = rhs.m_nCurrentRow;
        rhs.m_paszResults = nullptr;
    }
    return *this;
}

CSqlTable::~CSqlTable()
{
    finalize();
}

void CSqlTable::finalize()
{
    // The pointer is cleared after sqlite3_free_table, so a second finalize or the destructor
    // frees nothing.
    if (m_paszResults) {
        sqlite3_free_table(m_paszResults);
        m_paszResults = nullptr;
    }
}

void CSqlTable::requireResults()
{
    if (!m_paszResults)
        ThrowWrapperError("Null Results pointer");
}

int CSqlTable::numFields()
{
    requireResults();
    return m_nCols;
}

int CSqlTable::numRows()
{
    requireResults();
    return m_nRows;
}

const char* CSqlTable::fieldName(int col)
{
    requireResults();
    if (col < 0 || col > m_nCols - 1)
        ThrowWrapperError("Invalid field index requested");
    // Entries 0 to m_nCols - 1 of the array are the column names.
    return m_paszResults[col];
}

int CSqlTable::fieldIndex(const char* field)
{
    requireResults();
    if (field) {
        for (int col = 0; col < m_nCols; ++col) {
            if (m_paszResults[col] && std::strcmp(field, m_paszResults[col]) == 0)
                return col;
        }
    }
    ThrowWrapperError("Invalid field name requested");
}

const char* CSqlTable::fieldValue(int col)
{
    requireResults();
    if (col < 0 || col > m_nCols - 1)
        ThrowWrapperError("Invalid field index requested");
    // An empty result has no current row to read.
    if (m_nCurrentRow >= m_nRows)
        ThrowWrapperError("Invalid row index requested");
    // Values follow the name row: with 3 columns, row 2 column 1 sits at (2 + 1) * 3 + 1 = 10.
    return m_paszResults[(m_nCurrentRow + 1) * m_nCols + col];
}

const char* CSqlTable::fieldValue(const char* field)
{
    return fieldValue(fieldIndex(field));
}

int CSqlTable::getIntField(int col, int nullValue)
{
    const char* value = fieldValue(col);
    // All table values are text, so numbers are parsed back: "42" gives 42, and a NULL, stored as
    // a null pointer, gives nullValue.
    return value ? DecimalToInt(value) : nullValue;
}

int CSqlTable::getIntField(const char* field, int nullValue)
{
    return getIntField(fieldIndex(field), nullValue);
}

double CSqlTable::getDoubleField(int col, double nullValue)
{
    const char* value = fieldValue(col);
    // strtod parses the leading number and gives 0.0 for text that does not start with one.
    return value ? std::strtod(value, nullptr) : nullValue;
}

double CSqlTable::getDoubleField(const char* field, double nullValue)
{
    return getDoubleField(fieldIndex(field), nullValue);
}

const char* CSqlTable::getStringField(int col, const char* nullValue)
{
    const char* value = fieldValue(col);
    return value ? value : nullValue;
}

const char* CSqlTable::getStringField(const char* field, const char* nullValue)
{
    return getStringField(fieldIndex(field), nullValue);
}

bool CSqlTable::fieldIsNull(int col)
{
    return fieldValue(col) == nullptr;
}

bool CSqlTable::fieldIsNull(const char* field)
{
    return fieldIsNull(fieldIndex(field));
}

void CSqlTable::setRow(int row)
{
    requireResults();
    // A table with zero rows accepts no row number at all.
    if (row < 0 || row > m_nRows - 1)
        ThrowWrapperError("Invalid row index requested");
    m_nCurrentRow = row;
}

// ---- CSqlStatement ----------------------------------------------------------------------------

CSqlStatement::CSqlStatement() = default;

// Owns vm; a null vm, from text that holds no statement, makes every run and bind throw through
// requireVM.
CSqlStatement::CSqlStatement(sqlite3* db, sqlite3_stmt* vm, std::shared_ptr<SSqlDamageMark> mark)
    : m_pDB(db)
    , m_pVM(vm)
    , m_mark(std::move(mark))
{
}

// The shared hold keeps the handle compiled even if the connection's map lets go of it while this
// object uses it.
CSqlStatement::CSqlStatement(sqlite3* db, std::shared_ptr<SSqlKeptStatement> kept, std::shared_ptr<SSqlDamageMark> mark)
    : m_pDB(db)
    , m_pVM(kept->vm)
    , m_kept(std::move(kept))
    , m_mark(std::move(mark))
{
}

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
    int rc = sqlite3_step(m_pVM);
    // SQLITE_DONE means the statement finished; its change count is read, then the reset readies
    // it for another run with the same bound values.
    if (rc == SQLITE_DONE) {
        const int changes = sqlite3_changes(m_pDB);
        rc = sqlite3_reset(m_pVM);
        if (rc != SQLITE_OK)
            throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
        return changes;
    }
    // Any other step result ends the run, and the reset returns the step's error code.
    rc = sqlite3_reset(m_pVM);
    throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
}

CSqlQuery CSqlStatement::runQuery()
{
    requireDB();
    requireVM();
    int rc = sqlite3_step(m_pVM);
    // The query borrows the handle, so this statement has to outlive it; when the query ends it
    // resets the handle for rerunning.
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
    // From here the query holds the statement and this object is empty.
    m_pVM = nullptr;
    if (m_kept)
        return CSqlQuery(m_pDB, std::move(m_kept), eof, m_mark);
    return CSqlQuery(m_pDB, vm, eof, true, m_mark);
}

void CSqlStatement::bind(int param, const char* value)
{
    requireVM();
    // SQLITE_TRANSIENT has SQLite copy the value, so the caller's buffer need not outlive the
    // call; binding errors are thrown without Noted.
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
    // The blob is copied in the same way, and length counts bytes.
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
    // A missing handle is a no-op here, while the run methods throw instead.
    if (!m_pVM)
        return;
    const int rc = sqlite3_reset(m_pVM);
    if (rc != SQLITE_OK)
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
}

void CSqlStatement::finalize()
{
    if (!m_pVM)
        return;
    // A kept statement stays compiled for the connection: it is reset, its values are cleared and
    // its hold is dropped.
    if (m_kept) {
        LetGoOfKept(m_pVM);
        m_kept.reset();
        m_pVM = nullptr;
        return;
    }
    const int rc = sqlite3_finalize(m_pVM);
    // The handle is cleared before the throw, so the destructor does not finalize it a second
    // time.
    m_pVM = nullptr;
    if (rc != SQLITE_OK)
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
}

// ---- CSqlDatabase -----------------------------------------------------------------------------

CSqlDatabase::CSqlDatabase()
    : m_mark(std::make_shared<SSqlDamageMark>())
{
}

CSqlDatabase::~CSqlDatabase()
{
    // close lets go of the kept statements and the connection; queries and statements still
    // holding handles keep the connection alive until they finish.
    close();
}

void CSqlDatabase::open(const char* path)
{
    // An open connection is closed first, so reopening switches files instead of leaving the old
    // handle open.
    close();
    // SQLite would create a new file readable by everyone; the database holds the proxy password.
    // Its journals take the database file's mode. A failure here leaves the error to SQLite.
    if (IsPlainFilePath(path))
        taluvo::CreateUserFile(path);
    openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void CSqlDatabase::openExisting(const char* path)
{
    close();
    // Without SQLITE_OPEN_CREATE, a missing file makes the open fail instead of being created.
    openWith(path, SQLITE_OPEN_READWRITE);
}

void CSqlDatabase::openWith(const char* path, int flags)
{
    sqlite3* db = nullptr;
    // A null path is opened as "", SQLite's private temporary database.
    const int rc = sqlite3_open_v2(path ? path : "", &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open still hands out a connection object: keep its text, free it, stay closed.
        CSqlException error(rc, db ? sqlite3_errmsg(db) : "");
        // The message has already been copied into the exception, so freeing the failed connection
        // loses nothing; m_pDB is not touched, and the object stays closed.
        sqlite3_close(db);
        throw error;
    }
    m_pDB = db;
    // A mark of its own for this file; queries of an earlier one keep theirs.
    auto mark = std::make_shared<SSqlDamageMark>();
    // The damage callback carries over to the new mark, while the recorded damage stays with the
    // old file's mark.
    mark->onFound = std::move(m_mark->onFound);
    m_mark = std::move(mark);
    m_bWriteAheadLog = false;
    const char* name = sqlite3_db_filename(m_pDB, "main");
    // sqlite3_db_filename can give a null pointer, which is stored as an empty name.
    m_fileName = name ? name : "";
    // A busy handler belongs to one connection, so the stored wait is installed again on each new
    // connection.
    setBusyWait(m_nBusyTimeoutMs);
}

void CSqlDatabase::close()
{
    if (m_pDB) {
        {
            // Finalized here unless a holder still has one: that one goes when its holder lets go.
            const std::lock_guard<std::mutex> guard(m_keptLock);
            // Clearing the map drops its holds: each kept statement that nothing else holds is
            // finalized here, before the close.
            m_kept.clear();
        }
        // Copying the log into a damaged file would write into it what SQLite cannot vouch for.
        if (m_mark->first)
            sqlite3_db_config(m_pDB, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // Statements still held by queries keep the connection alive until they are finalized.
        sqlite3_close_v2(m_pDB);
        m_pDB = nullptr;
    }
    // The name is cleared even when nothing was open.
    m_fileName.clear();
}

const char* CSqlDatabase::fileName() const
{
    return m_fileName.c_str();
}

const CSqlException* CSqlDatabase::damage() const
{
    // The pointer points into the current mark, and open replaces that mark, so it is not to be
    // kept across a reopen.
    return m_mark->first ? &*m_mark->first : nullptr;
}

void CSqlDatabase::setOnDamage(std::function<void(const CSqlException&)> onDamage)
{
    // Set on the current mark; openWith moves it to each later mark.
    m_mark->onFound = std::move(onDamage);
}

void CSqlDatabase::setBusyWait(int milliseconds)
{
    m_nBusyTimeoutMs = milliseconds;
    // A wait of zero or less removes the handler, so a locked database fails at once with
    // SQLITE_BUSY; this is passed so OnBusy can read the limits.
    if (m_pDB)
        sqlite3_busy_handler(m_pDB, m_nBusyTimeoutMs > 0 ? &CSqlDatabase::OnBusy : nullptr, this);
}

void CSqlDatabase::setThreadBusyLimit(std::thread::id thread, int milliseconds)
{
    m_nThreadBusyLimitMs = milliseconds;
    m_limitedThread = thread;
}

int CSqlDatabase::busyWaitOf(std::thread::id thread) const
{
    const int threadLimit = m_nThreadBusyLimitMs.load();
    // A negative thread limit means none is set; a limit can only shorten the wait: with a 5000 ms
    // wait and a 200 ms limit, the limited thread waits 200 ms and the others 5000.
    if (threadLimit >= 0 && m_limitedThread.load() == thread)
        return std::min(m_nBusyTimeoutMs, threadLimit);
    return m_nBusyTimeoutMs;
}

// SQLite's own busy wait (the steps of its default handler), cut at the calling thread's limit,
// and ended at once when the connection's owner gives up.
int CSqlDatabase::OnBusy(void* self, int count)
{
    static constexpr int kDelays[] = { 1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100 };
    // kTotals[i] is the sum of the kDelays before step i, the time already slept: kTotals[4] = 1 +
    // 2 + 5 + 10 = 18.
    static constexpr int kTotals[] = { 0, 1, 3, 8, 18, 33, 53, 78, 103, 128, 178, 228 };
    constexpr int kSteps = static_cast<int>(std::size(kDelays));
    const auto* db = static_cast<const CSqlDatabase*>(self);
    // Returning 0 makes SQLite stop waiting and report SQLITE_BUSY; the owner's give-up test and
    // the deadline end the wait before any sleep.
    if ((db->m_busyGiveUp && db->m_busyGiveUp()) || db->PastDeadline())
        return 0;
    const int limit = db->busyWaitOf(std::this_thread::get_id());
    int delay = kDelays[std::min(count, kSteps - 1)];
    // Past the table, each further step sleeps the last delay: count 14 has already slept 228 +
    // 100 * 3 = 528 ms.
    const int64_t prior
        = count < kSteps ? kTotals[count] : kTotals[kSteps - 1] + int64_t(delay) * (count - (kSteps - 1));
    // The last sleep is cut so it ends at the limit: with a 10 ms limit, count 3 (8 slept, 10 due)
    // sleeps 2, and count 4 (18 slept) returns 0.
    if (prior + delay > limit) {
        delay = static_cast<int>(limit - prior);
        if (delay <= 0)
            return 0;
    }
    sqlite3_sleep(delay);
    // 1 asks SQLite to try the lock again.
    return 1;
}

void CSqlDatabase::setDeadline(std::chrono::steady_clock::time_point end)
{
    // Stored as steady_clock ticks in an atomic, so OnProgress and OnBusy can read it on whichever
    // thread runs the statement.
    m_deadline = end.time_since_epoch().count();
    // Asked every thousand steps of a statement's program: often enough to stop a long one (a
    // compaction of a large file) within a few milliseconds, rarely enough to cost nothing.
    constexpr int kStepsBetweenAsks = 1000;
    // A connection has one progress handler, and this one replaces any set before it.
    if (m_pDB)
        sqlite3_progress_handler(m_pDB, kStepsBetweenAsks, &CSqlDatabase::OnProgress, this);
}

void CSqlDatabase::clearDeadline()
{
    // Removing the handler ends the per-step check together with the deadline.
    m_deadline = kNoDeadline;
    if (m_pDB)
        sqlite3_progress_handler(m_pDB, 0, nullptr, nullptr);
}

bool CSqlDatabase::PastDeadline() const
{
    const int64_t deadline = m_deadline.load();
    // Both sides are steady_clock tick counts, so changes to the wall clock do not move the
    // deadline.
    return deadline != kNoDeadline && std::chrono::steady_clock::now().time_since_epoch().count() >= deadline;
}

int CSqlDatabase::OnProgress(void* self)
{
    // A nonzero result makes SQLite interrupt the running statement, which then fails with
    // SQLITE_INTERRUPT.
    return static_cast<const CSqlDatabase*>(self)->PastDeadline() ? 1 : 0;
}

bool CSqlDatabase::inTransaction() const
{
    // Autocommit off means a BEGIN is open; a closed connection counts as outside any transaction.
    return m_pDB && !sqlite3_get_autocommit(m_pDB);
}

void CSqlDatabase::requireOpen()
{
    if (!m_pDB)
        ThrowWrapperError("Database not open");
}

int CSqlDatabase::execDML(const char* sql)
{
    requireOpen();
    char* error = nullptr;
    // Runs each statement of the text in turn and stops at the first error.
    const int rc = sqlite3_exec(m_pDB, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // SQLite's own error text is handed over with ownsMessage true, which frees it once it has
        // been copied.
        if (error)
            throw Noted(m_mark.get(), CSqlException(rc, error, true));
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
    }
    // The count is for the most recent completed statement that changed rows.
    return sqlite3_changes(m_pDB);
}

sqlite3_stmt* CSqlDatabase::compile(const char* sql)
{
    requireOpen();
    sqlite3_stmt* vm = nullptr;
    const int rc = sqlite3_prepare_v2(m_pDB, sql, -1, &vm, nullptr);
    if (rc != SQLITE_OK)
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
    // vm is null when the text holds no statement: runQuery throws on that, while prepareStatement
    // passes it on to a statement whose calls then throw.
    return vm;
}

CSqlQuery CSqlDatabase::runQuery(const char* sql)
{
    sqlite3_stmt* vm = compile(sql);
    // Text without a statement (empty, or only a comment) compiles to nothing.
    if (!vm)
        ThrowWrapperError("Null Virtual Machine pointer");
    int rc = sqlite3_step(vm);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return CSqlQuery(m_pDB, vm, rc == SQLITE_DONE, true, m_mark);
    // finalize returns the failed step's error code, and the message is read from the connection
    // afterwards.
    rc = sqlite3_finalize(vm);
    throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
}

int64_t CSqlDatabase::lastInsertId()
{
    requireOpen();
    return sqlite3_last_insert_rowid(m_pDB);
}

bool CSqlDatabase::hasTable(const char* table)
{
    CSqlBuffer bufSQL;
    // %q doubles single quotes, so a name such as it's appears in the text as 'it''s'.
    bufSQL.format("select count(*) from sqlite_master where type='table' and name='%q'", table ? table : "");
    return runScalar(bufSQL) > 0;
}

int CSqlDatabase::runScalar(const char* sql)
{
    CSqlQuery query = runQuery(sql);
    // An empty result, or one without columns, is a wrapper error and not 0.
    if (query.eof() || query.columnCount() < 1)
        ThrowWrapperError("Invalid scalar query");
    // Column 0 is read as text and parsed: a count of 3 reads "3" and gives 3, and a NULL gives 0.
    // The query finalizes its statement when it ends on return.
    return DecimalToInt(query.columnText(0));
}

CSqlTable CSqlDatabase::loadTable(const char* sql)
{
    requireOpen();
    char** results = nullptr;
    int rows = 0;
    int cols = 0;
    char* error = nullptr;
    // The whole result is built in memory, and the table takes over the array when this succeeds.
    const int rc = sqlite3_get_table(m_pDB, sql, &results, &rows, &cols, &error);
    if (rc != SQLITE_OK) {
        if (error)
            throw Noted(m_mark.get(), CSqlException(rc, error, true));
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
    }
    return CSqlTable(results, rows, cols);
}

CSqlStatement CSqlDatabase::prepareStatement(const char* sql)
{
    // A fresh statement owned by its CSqlStatement, sharing the connection's mark.
    sqlite3_stmt* vm = compile(sql);
    return CSqlStatement(m_pDB, vm, m_mark);
}

CSqlStatement CSqlDatabase::keptStatement(const char* sql)
{
    requireOpen();
    const std::string_view text(sql ? sql : "");
    const std::lock_guard<std::mutex> guard(m_keptLock);
    // The lock covers the lookup, the count test and the insert, so two threads cannot both be
    // lent the same kept statement.
    const auto found = m_kept.find(text);
    if (found != m_kept.end()) {
        // Held by the map alone: nobody else uses it now.
        if (found->second.use_count() == 1)
            return CSqlStatement(m_pDB, found->second, m_mark);
        // While it is in use elsewhere, a one-off statement is compiled instead and finalized when
        // it ends; prepareStatement does not take m_keptLock.
        return prepareStatement(sql);
    }
    sqlite3_stmt* vm = nullptr;
    // Persistent: SQLite keeps a long-lived statement out of the connection's small-allocation pool.
    const int rc = sqlite3_prepare_v3(m_pDB, text.data(), -1, SQLITE_PREPARE_PERSISTENT, &vm, nullptr);
    if (rc != SQLITE_OK)
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
    // Text that holds no statement compiles to nothing and is not kept.
    if (!vm)
        ThrowWrapperError("Null Virtual Machine pointer");
    auto kept = std::make_shared<SSqlKeptStatement>(vm);
    // From here the map and the returned statement both hold it, so later lookups compile one-off
    // statements until this holder lets go.
    m_kept.emplace(std::string(text), kept);
    return CSqlStatement(m_pDB, std::move(kept), m_mark);
}

// ---- CSqlBuffer -------------------------------------------------------------------------------

void CSqlBuffer::clear()
{
    // Frees the text and leaves the buffer empty, so a second clear does nothing.
    if (m_pBuf) {
        sqlite3_free(m_pBuf);
        m_pBuf = nullptr;
    }
}

char* CSqlBuffer::mprintf(const char* format, ...)
{
    if (!format)
        return nullptr;
    va_list args;
    va_start(args, format);
    // This is SQLite's printf, so callers can use its %q and %Q quoting.
    char* text = sqlite3_vmprintf(format, args);
    va_end(args);
    // A null result from sqlite3_vmprintf means SQLite could not allocate the text.
    if (!text)
        ThrowWrapperError("Cannot allocate memory");
    // The caller owns the returned text, which is freed with sqlite3_free.
    return text;
}

void CSqlBuffer::store(char* text)
{
    // The buffer takes the text as its own, and clear later frees it with sqlite3_free.
    m_pBuf = text;
}

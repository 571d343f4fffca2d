#include "core/db/SqlDatabase.h"

#include "core/db/SqlBuffer.h"
#include "core/db/SqlInternal.h"
#include "platform/base/FileWrite.h"

#include <sqlite3.h>

#include <cstring>
#include <string_view>

using taluvo::sqlwrap::DecimalToInt;
using taluvo::sqlwrap::Noted;
using taluvo::sqlwrap::ThrowWrapperError;

namespace {

// A file name of its own: not SQLite's private temporary database ("") nor ":memory:" nor a URI.
bool IsPlainFilePath(const char* path)
{
    return path && *path && std::strcmp(path, ":memory:") != 0 && std::strncmp(path, "file:", 5) != 0;
}

} // namespace

CSqlDatabase::CSqlDatabase()
    : m_mark(std::make_shared<SSqlDamageMark>())
{
}

CSqlDatabase::~CSqlDatabase()
{
    close();
}

void CSqlDatabase::open(const char* path)
{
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
    openWith(path, SQLITE_OPEN_READWRITE);
}

void CSqlDatabase::openWith(const char* path, int flags)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path ? path : "", &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open still hands out a connection object: keep its text, free it, stay closed.
        CSqlException error(rc, db ? sqlite3_errmsg(db) : "");
        sqlite3_close(db);
        throw error;
    }
    m_pDB = db;
    // A mark of its own for this file; queries of an earlier one keep theirs.
    auto mark = std::make_shared<SSqlDamageMark>();
    mark->onFound = std::move(m_mark->onFound);
    m_mark = std::move(mark);
    m_bWriteAheadLog = false;
    const char* name = sqlite3_db_filename(m_pDB, "main");
    m_fileName = name ? name : "";
    setBusyWait(m_nBusyTimeoutMs);
}

void CSqlDatabase::close()
{
    if (m_pDB) {
        // Finalized here unless a holder still has one: that one goes when its holder lets go.
        m_kept.clear();
        // Copying the log into a damaged file would write into it what SQLite cannot vouch for.
        if (m_mark->first)
            sqlite3_db_config(m_pDB, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // Statements still held by queries keep the connection alive until they are finalized.
        sqlite3_close_v2(m_pDB);
        m_pDB = nullptr;
    }
    m_fileName.clear();
}

const char* CSqlDatabase::fileName() const
{
    return m_fileName.c_str();
}

const CSqlException* CSqlDatabase::damage() const
{
    return m_mark->first ? &*m_mark->first : nullptr;
}

void CSqlDatabase::setOnDamage(std::function<void(const CSqlException&)> onDamage)
{
    m_mark->onFound = std::move(onDamage);
}

bool CSqlDatabase::inTransaction() const
{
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
    const int rc = sqlite3_exec(m_pDB, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        if (error)
            throw Noted(m_mark.get(), CSqlException(rc, error, true));
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
    }
    return sqlite3_changes(m_pDB);
}

sqlite3_stmt* CSqlDatabase::compile(const char* sql)
{
    requireOpen();
    sqlite3_stmt* vm = nullptr;
    const int rc = sqlite3_prepare_v2(m_pDB, sql, -1, &vm, nullptr);
    if (rc != SQLITE_OK)
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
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
    bufSQL.format("select count(*) from sqlite_master where type='table' and name='%q'", table ? table : "");
    return runScalar(bufSQL) > 0;
}

int CSqlDatabase::runScalar(const char* sql)
{
    CSqlQuery query = runQuery(sql);
    if (query.eof() || query.columnCount() < 1)
        ThrowWrapperError("Invalid scalar query");
    return DecimalToInt(query.columnText(0));
}

CSqlTable CSqlDatabase::loadTable(const char* sql)
{
    requireOpen();
    char** results = nullptr;
    int rows = 0;
    int cols = 0;
    char* error = nullptr;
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
    sqlite3_stmt* vm = compile(sql);
    return CSqlStatement(m_pDB, vm, m_mark);
}

CSqlStatement CSqlDatabase::keptStatement(const char* sql)
{
    requireOpen();
    const std::string_view text(sql ? sql : "");
    const auto found = m_kept.find(text);
    if (found != m_kept.end()) {
        // Held by the map alone: nobody else uses it now.
        if (found->second.use_count() == 1)
            return CSqlStatement(m_pDB, found->second, m_mark);
        return prepareStatement(sql);
    }
    sqlite3_stmt* vm = nullptr;
    // Persistent: SQLite keeps a long-lived statement out of the connection's small-allocation pool.
    const int rc = sqlite3_prepare_v3(m_pDB, text.data(), -1, SQLITE_PREPARE_PERSISTENT, &vm, nullptr);
    if (rc != SQLITE_OK)
        throw Noted(m_mark.get(), CSqlException(rc, sqlite3_errmsg(m_pDB)));
    if (!vm)
        ThrowWrapperError("Null Virtual Machine pointer");
    auto kept = std::make_shared<SSqlKeptStatement>(vm);
    m_kept.emplace(std::string(text), kept);
    return CSqlStatement(m_pDB, std::move(kept), m_mark);
}

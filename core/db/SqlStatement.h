// A compiled statement with bound parameters, of its own or kept by its connection.
#pragma once

#include "core/db/SqlQuery.h"

#include <cstdint>
#include <memory>

// A compiled statement with parameters bound by index (1-based, as SQLite counts). Move-only.
// A statement of its own is finalized when the object ends; a kept one is reset and its values
// cleared, and stays compiled for its connection's next use.
class CSqlStatement {
public:
    CSqlStatement();
    CSqlStatement(sqlite3* db, sqlite3_stmt* vm, std::shared_ptr<SSqlDamageMark> mark = {});
    CSqlStatement(sqlite3* db, std::shared_ptr<SSqlKeptStatement> kept, std::shared_ptr<SSqlDamageMark> mark = {});
    CSqlStatement(CSqlStatement&& rhs) noexcept;
    CSqlStatement& operator=(CSqlStatement&& rhs) noexcept;
    CSqlStatement(const CSqlStatement&) = delete;
    CSqlStatement& operator=(const CSqlStatement&) = delete;
    virtual ~CSqlStatement();

    int execDML();
    // The query reads this statement's rows but does not own it; reset before running again.
    CSqlQuery runQuery();
    // Runs the statement and hands it to the query, which lets go of it when it ends as this
    // object would have; this object is empty afterwards.
    CSqlQuery runQueryHandingOver();

    void bind(int param, const char* value);
    void bind(int param, int value);
    void bind(int param, int64_t value);
    void bind(int param, double value);
    void bind(int param, const unsigned char* blob, int length);
    void bindNull(int param);
    void reset();
    void finalize();

private:
    void requireDB();
    void requireVM();
    void release() noexcept;

    sqlite3* m_pDB = nullptr;
    sqlite3_stmt* m_pVM = nullptr;
    std::shared_ptr<SSqlKeptStatement> m_kept;
    std::shared_ptr<SSqlDamageMark> m_mark;
};

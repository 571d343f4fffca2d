// A forward-only cursor over a statement's rows, and the SQLite handles the wrapper's classes pass
// to each other.
#pragma once

#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// A statement its connection compiled once and keeps until it closes (CSqlDatabase::keptStatement);
// finalized when the connection and the last holder have both let go of it.
struct SSqlKeptStatement;

// What the connection learnt of its file's health, shared with every query and statement it hands
// out, so that the damage any of them meets marks the connection (CSqlDatabase::damage).
struct SSqlDamageMark;

// A result cursor. Move-only: the result of runQuery is kept by assigning it to a declared query.
class CSqlQuery {
public:
    CSqlQuery();
    CSqlQuery(sqlite3* db, sqlite3_stmt* vm, bool eof, bool ownVM = true, std::shared_ptr<SSqlDamageMark> mark = {});
    // Reads the rows of a kept statement, which it holds until it ends and then resets.
    CSqlQuery(
        sqlite3* db, std::shared_ptr<SSqlKeptStatement> kept, bool eof, std::shared_ptr<SSqlDamageMark> mark = {});
    CSqlQuery(CSqlQuery&& rhs) noexcept;
    CSqlQuery& operator=(CSqlQuery&& rhs) noexcept;
    CSqlQuery(const CSqlQuery&) = delete;
    CSqlQuery& operator=(const CSqlQuery&) = delete;
    virtual ~CSqlQuery();

    int columnCount();
    int columnIndex(const char* field);
    const char* columnName(int col);
    const char* columnDeclType(int col);
    int columnType(int col);
    const char* columnText(int col);

    // By column, for rows read many at a time with their columns looked up once (columnIndex).
    int getIntField(int col, int nullValue = 0);
    int getIntField(const char* field, int nullValue = 0);
    // The column's value when it holds an integer; nothing for text, a real, a blob or NULL.
    std::optional<long long> integerField(int col);
    double getDoubleField(int col, double nullValue = 0.0);
    double getDoubleField(const char* field, double nullValue = 0.0);
    // Valid until the next step or the query's end.
    const char* getStringField(int col, const char* nullValue = "");
    const char* getStringField(const char* field, const char* nullValue = "");
    const unsigned char* blobField(const char* field, int& length);
    bool isNullField(int col);
    bool isNullField(const char* field);

    bool eof();
    void stepRow();
    void finalize();

private:
    void requireStatement();
    void requireColumn(int col);
    void release() noexcept;

    sqlite3* m_pDB = nullptr;
    sqlite3_stmt* m_pVM = nullptr;
    bool m_bEof = true;
    int m_nCols = 0;
    bool m_bOwnVM = false;
    std::shared_ptr<SSqlKeptStatement> m_kept;
    std::shared_ptr<SSqlDamageMark> m_mark;
};

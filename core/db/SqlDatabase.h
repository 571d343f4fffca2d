// A connection to one database file: how long its statements may wait and run, what it learnt of
// the file's health, and the statements it keeps compiled.
#pragma once

#include "core/db/SqlException.h"
#include "core/db/SqlStatement.h"
#include "core/db/SqlTable.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

class CSqlDatabase {
public:
    CSqlDatabase();
    CSqlDatabase(const CSqlDatabase&) = delete;
    CSqlDatabase& operator=(const CSqlDatabase&) = delete;
    virtual ~CSqlDatabase();

    // Opens the file, creating it when missing.
    void open(const char* path);
    // Opens a database file that exists already; a missing file fails as SQLite says.
    void openExisting(const char* path);
    void close();
    bool opened() const { return m_pDB != nullptr; }
    // The full path of the open database's file; empty when closed, in memory or temporary.
    const char* fileName() const;
    void setBusyWait(int milliseconds);
    int busyWait() const { return m_nBusyTimeoutMs; }
    // One thread may wait less for another connection's lock than the busy wait: at most
    // `milliseconds` (the user-interface thread, which must never sit out a lock another program
    // holds for long). A negative value lifts the limit. Other threads wait the busy wait.
    void setThreadBusyLimit(std::thread::id thread, int milliseconds);
    std::thread::id limitedThread() const { return m_limitedThread.load(); }
    int threadBusyLimit() const { return m_nThreadBusyLimitMs.load(); }
    // The longest that thread waits for another connection's lock on this connection.
    int busyWaitOf(std::thread::id thread) const;
    // Asked at every step of a busy wait: true ends the wait at once (SQLITE_BUSY), so a thread
    // that is told to stop is not held by another program's lock. Set before the connection is
    // used; the test is made on the waiting thread.
    void setBusyGiveUp(std::function<bool()> giveUp) { m_busyGiveUp = std::move(giveUp); }
    // Every statement of the connection still running at `end` is interrupted (SQLITE_INTERRUPT,
    // thrown as any error), and a wait for another connection's lock ends there (SQLITE_BUSY):
    // SQLite rolls back what the statement had done, so the file stays as it was. The exit sets it
    // at the end of its time (CSqlDeadline); clearDeadline lifts it.
    void setDeadline(std::chrono::steady_clock::time_point end);
    void clearDeadline();
    // True between BEGIN (or a SAVEPOINT outside one) and its end.
    bool inTransaction() const;
    // Whether the file is in the write-ahead log as the program last switched it (UseWriteAheadLog,
    // LeaveWriteAheadLog); false from each open until a switch says otherwise. Known without
    // asking SQLite, so a write made many times a second need not compile a pragma to learn it.
    bool inWriteAheadLog() const { return m_bWriteAheadLog.load(); }
    void noteWriteAheadLog(bool on) { m_bWriteAheadLog = on; }
    // The first error by which SQLite said the open file is damaged (SQLITE_CORRUPT, SQLITE_NOTADB),
    // met by any statement of the connection, whoever caught it; null while none was. Each open
    // clears it. A damaged connection closes without copying its write-ahead log into the file.
    const CSqlException* damage() const;
    // Called once, with that error, when the damage is first met, on the thread that met it, before
    // the error is thrown; empty: nobody is told.
    void setOnDamage(std::function<void(const CSqlException&)> onDamage);

    // Runs the SQL and returns the number of rows the last statement changed.
    int execDML(const char* sql);
    // Compiled and stepped to the first row; eof at once when there is none.
    CSqlQuery runQuery(const char* sql);
    int64_t lastInsertId();
    bool hasTable(const char* table);
    int runScalar(const char* sql);
    CSqlTable loadTable(const char* sql);
    CSqlStatement prepareStatement(const char* sql);
    // The statement of this text, compiled at its first use and kept until the connection closes,
    // for the statements run many times (a check result's write, a page row's read): each use binds
    // its values anew and is reset when its holder lets go, so that no kept statement stays in
    // progress or keeps a read transaction open between uses. While one holder has it (a query
    // still on its row), another use gets a statement compiled for it alone. One statement per
    // text, its values as parameters.
    CSqlStatement keptStatement(const char* sql);

private:
    void openWith(const char* path, int flags);
    sqlite3_stmt* compile(const char* sql);
    void requireOpen();
    static int OnBusy(void* self, int count);
    static int OnProgress(void* self);
    bool PastDeadline() const;

    sqlite3* m_pDB = nullptr;
    std::shared_ptr<SSqlDamageMark> m_mark;
    std::atomic<bool> m_bWriteAheadLog { false };
    // By their text. No lock: like the connection, they are used on one thread at a time (each
    // thread that reads the file has a connection of its own), and a statement in use is told by
    // its holder's count.
    std::map<std::string, std::shared_ptr<SSqlKeptStatement>, std::less<>> m_kept;
    // Kept from the open, so that other threads can open the same file while this connection is
    // in use, without calling into it.
    std::string m_fileName;
    int m_nBusyTimeoutMs = 60000;
    std::function<bool()> m_busyGiveUp;
    std::atomic<std::thread::id> m_limitedThread {};
    std::atomic<int> m_nThreadBusyLimitMs { -1 };
    // The deadline's time since the clock's epoch; kNoDeadline when none is set.
    static constexpr int64_t kNoDeadline = INT64_MAX;
    std::atomic<int64_t> m_deadline { kNoDeadline };
};

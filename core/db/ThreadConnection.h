// A connection of one thread's own to the database file the program's connection has open.
//
// SQLite's model is a connection per thread, each with its own busy handling. A thread that reads
// the database beside the window's thread (the toolbar server's) does so on a connection of its
// own: when another program holds the file locked, the thread waits there, on its own, and holds
// no lock that the window's thread or the exit needs meanwhile.
#pragma once

#include "core/db/SqlWrapper.h"

#include <functional>
#include <string>
#include <thread>

// What other threads need to open connections of their own to the program's file, copied from the
// program's connection on its own thread when their owner is made (the toolbar server): those
// threads then never read the program's connection, which its own thread may change or close.
struct SThreadDatabase {
    // The copy of program's file name and waits as they are now.
    static SThreadDatabase Of(const CSqlDatabase& program);
    // The longest a thread waits for another connection's lock: the limited thread's limit for
    // that thread (the window's short wait), the busy wait for any other.
    int BusyWaitOf(std::thread::id thread) const;

    std::string path; // empty when the program's connection was not open on a file of its own
    int busyWaitMs = 0;
    std::thread::id limitedThread;
    int limitedThreadWaitMs = -1; // negative: that thread waits the busy wait too
};

class CThreadConnection {
public:
    // Opens the file of `database` (never a new one), for the calling thread. It waits for another
    // connection's lock as long as `database` lets this thread wait, and gives up at once when
    // giveUp() says so (a server that stops, a connection that is being closed). Throws
    // CSqlException: "Database not open" when `database` names no file, else what SQLite reports.
    CThreadConnection(const SThreadDatabase& database, std::function<bool()> giveUp);
    // Closes the connection: it must not outlive the program's own (the exit's checkpoint of the
    // write-ahead log is busy while another connection reads).
    ~CThreadConnection() = default;
    CThreadConnection(const CThreadConnection&) = delete;
    CThreadConnection& operator=(const CThreadConnection&) = delete;

    CSqlDatabase& db() { return m_db; }

private:
    CSqlDatabase m_db;
};

// The write-ahead log's checkpoints, on a thread of their own. A checkpoint copies the log's pages
// into the database file and waits for the disk twice (the log, then the file): SQLite makes one
// inside the commit that lets the log pass its threshold, which for the program's connection is the
// window's thread, held for as long as the disk takes. Here that commit only wakes this thread,
// which checkpoints on a connection of its own without stopping anyone: the program's connection
// goes on writing to the log meanwhile, and SQLite starts the log again from its beginning at the
// first commit after a checkpoint that copied everything. A program that ends in the middle of one
// leaves a whole file: the log still holds every page until SQLite starts it again.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class CSqlDatabase;

class CLogCheckpointer {
public:
    // SQLite's own threshold: the log is copied once it holds this many pages (about 4 MB).
    static constexpr int kFrames = 1000;

    // Takes over the checkpoints of the program's connection, open on a file under the log, and
    // starts the thread. Call on the connection's own thread.
    explicit CLogCheckpointer(CSqlDatabase& program, int frames = kFrames);
    // Gives the checkpoints back to the connection, waits for a checkpoint under way and closes
    // this thread's connection (the exit's own checkpoint needs the log to itself). Call on the
    // connection's own thread, before the connection closes.
    ~CLogCheckpointer();
    CLogCheckpointer(const CLogCheckpointer&) = delete;
    CLogCheckpointer& operator=(const CLogCheckpointer&) = delete;

    // The checkpoints made so far, each of which copied at least part of the log.
    int Made() const;

private:
    void Run();
    // Called by the program's connection at a commit past the threshold.
    void Wake();

    CSqlDatabase& m_program;
    const std::string m_path;
    mutable std::mutex m_lock;
    std::condition_variable m_woken;
    bool m_bDue = false;
    bool m_bStop = false;
    int m_nMade = 0;
    std::thread m_thread; // started once the checkpoints are handed over
};

/*
 * Copies the program connection's file name and waits into a value other threads can keep, then
 * opens each thread's own connection from that copy, with that thread's wait and give-up check set
 * before the file is opened.
 */
#include "core/db/ThreadConnection.h"

#include <algorithm>

SThreadDatabase SThreadDatabase::Of(const CSqlDatabase& program)
{
    SThreadDatabase copy;
    if (program.opened())
        copy.path = program.fileName();
    copy.busyWaitMs = program.busyWait();
    copy.limitedThread = program.limitedThread();
    copy.limitedThreadWaitMs = program.threadBusyLimit();
    return copy;
}

int SThreadDatabase::BusyWaitOf(std::thread::id thread) const
{
    // With a busy wait of 5000 and a limit of 200, the limited thread waits 200 and every other
    // thread waits 5000.
    if (limitedThreadWaitMs >= 0 && thread == limitedThread)
        return std::min(busyWaitMs, limitedThreadWaitMs);
    return busyWaitMs;
}

CThreadConnection::CThreadConnection(const SThreadDatabase& database, std::function<bool()> giveUp)
{
    if (database.path.empty())
        throw CSqlException(SQLWRAP_ERROR, "Database not open");
    m_db.setBusyWait(database.BusyWaitOf(std::this_thread::get_id()));
    m_db.setBusyGiveUp(std::move(giveUp));
    m_db.openExisting(database.path.c_str());
}

#include "core/db/LogCheckpointer.h"

#include "core/DebugTracer.h"
#include "core/db/SqlWrapper.h"

#include <memory>

// The database's journal belongs to the main window; its trace lines say so.
TRACE_MODULE("CMainFrame");

namespace {

constexpr int kOpenWaitMs = 200;

} // namespace

CLogCheckpointer::CLogCheckpointer(CSqlDatabase& program, int frames)
    : m_program(program)
    , m_path(program.fileName())
{
    // A damaged file is not copied into: what the log holds may be all that is sound. The hand-over
    // throws on a closed connection, so the thread starts only once it has been made; a commit
    // that wakes this object before then finds the wake waiting for the thread.
    m_program.handOverCheckpoints(frames, [this] {
        if (!m_program.damage())
            Wake();
    });
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        m_program.handOverCheckpoints(0, nullptr);
        throw;
    }
}

CLogCheckpointer::~CLogCheckpointer()
{
    if (m_program.opened())
        m_program.handOverCheckpoints(0, nullptr);
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
    }
    m_woken.notify_one();
    m_thread.join();
}

int CLogCheckpointer::Made() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_nMade;
}

void CLogCheckpointer::Wake()
{
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_bDue = true;
    }
    m_woken.notify_one();
}

void CLogCheckpointer::Run()
{
    std::unique_ptr<CSqlDatabase> db;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            m_woken.wait(guard, [this] { return m_bDue || m_bStop; });
            if (m_bStop)
                return;
            m_bDue = false;
        }
        try {
            if (!db) {
                db = std::make_unique<CSqlDatabase>();
                // Opening reads the log's index, which another connection may hold a moment; the
                // exit waits for this thread, so never for long.
                db->setBusyWait(kOpenWaitMs);
                db->openExisting(m_path.c_str());
            }
            // PASSIVE: copies what no reader still needs and waits for no lock, so neither the
            // window's writes nor another program's readers are held.
            CSqlQuery checkpoint = db->runQuery("PRAGMA wal_checkpoint(PASSIVE);");
            const int copied = checkpoint.eof() ? 0 : checkpoint.getIntField("checkpointed", 0);
            checkpoint.finalize();
            if (copied > 0) {
                const std::lock_guard<std::mutex> guard(m_lock);
                ++m_nMade;
            }
        } catch (const CSqlException& e) {
            TRACE0(u"CLogCheckpointer::Run - The write-ahead log was not copied into the database. SQL "
                   u"Exception. Error: %hs\r\n",
                e.errorMessage());
            db.reset();
        }
    }
}

#include "core/db/Savepoint.h"

#include "core/db/SqlWrapper.h"

CSavepoint::CSavepoint(CSqlDatabase& db, const char* name)
    : m_db(db)
    , m_name(name)
{
    m_bOutermost = !m_db.inTransaction();
    CSqlBuffer bufSQL;
    m_db.execDML(bufSQL.format("SAVEPOINT %s;", m_name));
}

CSavepoint::~CSavepoint()
{
    if (m_bReleased)
        return;
    try {
        CSqlBuffer bufSQL;
        m_db.execDML(bufSQL.format("ROLLBACK TO %s;", m_name));
        m_db.execDML(bufSQL.format("RELEASE %s;", m_name));
    } catch (const CSqlException&) {
        // SQLite has already rolled back the whole transaction after some errors.
    }
    // A commit refused for another program's lock leaves the transaction open, and with it this
    // connection's lock on the file: every other program would wait for it for good.
    if (m_bOutermost && m_db.inTransaction()) {
        try {
            m_db.execDML("ROLLBACK;");
        } catch (const CSqlException&) {
            // Nothing more can be done: the connection's close ends it.
        }
    }
}

void CSavepoint::Release()
{
    CSqlBuffer bufSQL;
    m_db.execDML(bufSQL.format("RELEASE %s;", m_name));
    m_bReleased = true;
}

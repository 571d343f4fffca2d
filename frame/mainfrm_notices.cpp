// What the main window tells the user outside of a command: check results or the update log that
// cannot be written (and that they work again), and stored settings that could not be used. A box
// is never shown inside a worker's send or while the window is being made: it is queued and shown
// from a posted message.
#include "frame/mainfrm.h"

#include "core/DebugTracer.h"
#include "platform/base/Format.h"

TRACE_MODULE("CMainFrame");

void CMainFrame::PostNotice(const QString& text, const QString& caption, UINT icon)
{
    m_notices.push_back({ text, caption, icon });
    PostMessage(WM_SHOW_NOTICE);
}

LRESULT CMainFrame::OnShowNotice(UINT, WPARAM, LPARAM, BOOL&)
{
    if (m_notices.empty())
        return 0;
    const SNotice notice = m_notices.front();
    m_notices.pop_front();
    MessageBox(notice.text, notice.caption, MB_OK | notice.icon);
    return 0;
}

void CMainFrame::SetStatusText(const QString& text)
{
    if (m_hWndStatusBar)
        CStatusBarCtrl(m_hWndStatusBar).SetText(0, text);
}

void CMainFrame::NoteResultStore(const CSqlException* failure)
{
    // A damaged file is said as such, once, by NoteDatabaseDamage.
    if (failure && m_db.damage())
        return;
    if (failure && !m_bResultsNotStored) {
        m_bResultsNotStored = true;
        const QString reason = SqlErrorReason(*failure);
        TRACE0(u"CMainFrame::OnUpdaterNotify. Check results cannot be stored: %s\r\n", reason);
        SetStatusText(taluvo::Format(u"Check results cannot be stored: %s", reason));
        PostNotice(taluvo::Format(u"Check results cannot be stored in the database.\n%hs: %s\n"
                                  u"Pages are checked again until their results can be stored.",
                       m_db.fileName(), reason),
            QStringLiteral("Error"), MB_ICONERROR);
    } else if (!failure && m_bResultsNotStored) {
        m_bResultsNotStored = false;
        TRACE0(u"CMainFrame::OnUpdaterNotify. Check results are stored again.\r\n");
        SetStatusText(QStringLiteral("Check results are stored again."));
        PostNotice(QStringLiteral("Check results are stored in the database again."), QStringLiteral("Information"),
            MB_ICONINFORMATION);
    }
}

QString CMainFrame::DatabaseDamageAdvice()
{
    // sqlite3's ".recover" needs what Debian's sqlite3 is built without, and fails there on every
    // file with an empty result; a dump of a read-only copy works with any sqlite3 and keeps the
    // rows that live in the log alone. Every step ends with status 0 when it fails: the result is
    // judged by what it holds.
    return QStringLiteral("The file is damaged. Restore a copy of it, or recover what it holds with sqlite3 as the "
                          "README says under \"Files\": close the program, dump a copy of the file and its \"-wal\" "
                          "opened read-only (sqlite3 -readonly copy.db .dump, its last line \"ROLLBACK; -- due to "
                          "errors\" made \"COMMIT;\") into a new file, and put that in place only once it passes "
                          "\"PRAGMA integrity_check\" and holds your pages. Keep the damaged files as they are.");
}

void CMainFrame::NoteDatabaseDamage(const CSqlException& damage)
{
    if (m_bDamageSaid)
        return;
    m_bDamageSaid = true;
    const QString reason = SqlErrorReason(damage);
    TRACE0(u"CMainFrame - The database is damaged: %s\r\n", reason);
    SetStatusText(taluvo::Format(u"The database is damaged: %s", reason));
    PostNotice(taluvo::Format(u"The database is damaged.\n%hs: %s\n%s\nThe program goes on with what it can still "
                              u"read; at exit it writes nothing more to the file.",
                   m_db.fileName(), reason, DatabaseDamageAdvice()),
        QStringLiteral("Error"), MB_ICONERROR);
}

void CMainFrame::NoteUpdateLog(bool written)
{
    if (!written) {
        // Said again with each entry lost, so the line tells how many alerts the log lacks.
        m_bLogNotWritten = true;
        const int unwritten = qMax(m_logFile.UnwrittenEntries(), 1);
        SetStatusText(taluvo::Format(u"The update log \"%s\" cannot be written: %d %s not written.",
            m_logFile.GetFileName(), unwritten, unwritten == 1 ? u"entry was" : u"entries were"));
    } else if (m_bLogNotWritten) {
        m_bLogNotWritten = false;
        SetStatusText(QStringLiteral("The update log is written again."));
    }
}

void CMainFrame::ReportStoredPrefsProblem(const SStoredPrefsProblem& problem)
{
    if (problem.what.isEmpty())
        return;
    const QString kept = problem.asidePath.isEmpty()
        ? QStringLiteral("They could not be copied aside and stay in the database as they are.")
        : taluvo::Format(u"They were copied to \"%s\".", problem.asidePath);
    PostNotice(taluvo::Format(u"The stored settings %s.\n%s\nThe settings that could not be used have their "
                              u"default values.",
                   problem.what, kept),
        QStringLiteral("Warning"), MB_ICONWARNING);
}

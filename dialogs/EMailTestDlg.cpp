/*
 * Runs one SMTP test send from the dialog's fields. kFields ties each edit box to a member string,
 * so OnInitDialog and OnOk move values the same way. Try checks the values and starts a
 * CEMailTestSession, whose WM_SESSION_NEWS messages OnSessionNews turns into log text, progress
 * and, at the end, a result box. A timer limits each try. EndSession drops the single session and
 * is reached from the end of a try, from OnEnd, from OnDestroy and from the destructor.
 */
#include "dialogs/EMailTestDlg.h"

#include "core/DebugTracer.h"
#include "core/Exceptions.h"
#include "core/Utils.h"
#include "dialogs/EMailTestSession.h"
#include "dialogs/TraceSmtp.h"
#include "mail/SmtpMsg.h"
#include "platform/ui/Controls.h"
#include "res/resource.h"

#include <utility>

TRACE_MODULE("CEMailTestDlg");

namespace {

struct SField {
    int id;
    QString CEMailTestDlg::*text;
};

const SField kFields[] = {
    { IDC_TEST_SMTP_SERVER, &CEMailTestDlg::m_strSmtpServer },
    { IDC_TEST_FROM_NAME, &CEMailTestDlg::m_strFromName },
    { IDC_TEST_FROM_ADDRESS, &CEMailTestDlg::m_strFromAddress },
    { IDC_TEST_TO_NAME, &CEMailTestDlg::m_strToName },
    { IDC_TEST_TO_ADDRESS, &CEMailTestDlg::m_strToAddress },
    { IDC_TEST_SUBJECT, &CEMailTestDlg::m_strSubject },
    { IDC_TEST_MESSAGE, &CEMailTestDlg::m_strMessage },
};

constexpr UINT_PTR kSessionBoundTimer = 1;

} // namespace

CEMailTestDlg::~CEMailTestDlg()
{
    // After OnDestroy has run, this second EndSession finds no session and does nothing.
    EndSession();
}

LRESULT CEMailTestDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    TRACE_SCOPE(u"CEMailTestDlg::OnInitDialog");
    if (HICON icon = ::LoadIcon(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME)))
        SetIcon(icon, TRUE);
    CenterWindow(GetParent());
    SetDlgItemText(IDC_TEST_PROGRESS, QString());
    for (const SField& field : kFields)
        SetDlgItemText(field.id, this->*field.text);
    // The log of the tries follows the note.
    if (!m_strRecipientsNote.isEmpty()) {
        QString note = m_strRecipientsNote;
        // An edit box breaks lines only at "\r\n", so "a\nb" becomes "a\r\nb".
        SetDlgItemText(
            IDC_TEST_OUTPUT, note.replace(QLatin1Char('\n'), QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n"));
    }
    // FALSE: the dialog manager sets no default focus.
    return FALSE;
}

LRESULT CEMailTestDlg::OnOk(WORD, WORD, HWND, BOOL&)
{
    if (m_pSession)
        return 0; // one try at a time
    for (const SField& field : kFields) {
        const HWND edit = GetDlgItem(field.id);
        // A missing box stops the copy, and the fields after it keep their earlier values.
        if (!edit)
            break;
        this->*field.text = ::GetWindowText(edit);
    }
    try {
        Try();
    } catch (CCmnException& e) {
        TRACE0(u"CEMailTestDlg::OnOk. Exception - %s.\n", e.GetMessage());
        // The dialog stays open for another try.
        MessageBox(e.GetShortText(), QStringLiteral("Error."), MB_OK | MB_ICONERROR);
    }
    return 0;
}

void CEMailTestDlg::Try()
{
    FAIL_CHECK(!m_strSmtpServer.isEmpty(), QStringLiteral("Field \"SMTP Server\" is empty"));
    FAIL_CHECK(IsValidEMail(m_strFromAddress), QStringLiteral("Invalid email \"From Address\""));
    FAIL_CHECK(IsValidEMail(m_strToAddress), QStringLiteral("Invalid email \"To Address\""));

    CSmtpMsg message;
    message.m_strSubject = m_strSubject;
    message.m_from = CSmtpMsgAddress(m_strFromAddress, m_strFromName);
    message.m_to = CSmtpMsgAddress(m_strToAddress, m_strToName);
    message.m_bodies.push_back(
        CSmtpMsgBody(m_strMessage, QStringLiteral("text/plain"), QStringLiteral("iso-8859-1"), encodingGuess));

    // The session reports to this window with WM_SESSION_NEWS.
    auto* session = new CEMailTestSession(m_hWnd, WM_SESSION_NEWS, m_strSmtpServer, m_nPort, message);
    if (m_nReceiveTimeout > 0)
        session->SetReceiveTimeout(m_nReceiveTimeout);
    if (!session->Start()) {
        // The session is not yet in m_pSession, so it is deleted here; a stored session goes
        // through Release instead.
        delete session;
        FAIL_CHECK(false, QStringLiteral("Unable connect to SMTP server"));
    }
    m_pSession = session;
    m_bProgressShown = false;
    ::EnableWindow(GetDlgItem(IDC_TEST_TRY), FALSE);
    SetDlgItemText(IDC_TEST_PROGRESS, QStringLiteral("Sending..."));
    // Starts the time bound that OnTimer enforces.
    SetTimer(kSessionBoundTimer, kSessionBoundMs);
}

LRESULT CEMailTestDlg::OnSessionNews(UINT, WPARAM, LPARAM, BOOL&)
{
    // News that arrives after EndSession is ignored.
    if (!m_pSession)
        return 0;
    const CEMailTestSession::SNews news = m_pSession->Take();
    if (!news.output.isEmpty())
        CEdit(GetDlgItem(IDC_TEST_OUTPUT)).AppendText(news.output, FALSE, FALSE);
    // A null text leaves the progress box alone; an empty one clears it and still counts as shown.
    if (!news.progress.isNull()) {
        SetDlgItemText(IDC_TEST_PROGRESS, news.progress);
        m_bProgressShown = true;
    }
    if (news.outcome == CEMailTestSession::EOutcome::running)
        return 0;

    EndSession();
    ::EnableWindow(GetDlgItem(IDC_TEST_TRY), TRUE);
    // Clears "Sending..." when the session sent no progress of its own.
    if (!m_bProgressShown)
        SetDlgItemText(IDC_TEST_PROGRESS, QString());
    if (news.outcome != CEMailTestSession::EOutcome::sent) {
        // A refused message was followed by QUIT: the next try starts a session of its own.
        const QString why = news.outcome == CEMailTestSession::EOutcome::notConnected
            ? QStringLiteral("Unable connect to SMTP server")
            : QStringLiteral("Unable to send message");
        TRACE0(u"CEMailTestDlg::OnOk. Exception - %s.\n", why);
        MessageBox(why, QStringLiteral("Error."), MB_OK | MB_ICONERROR);
        return 0;
    }
    QString text = QStringLiteral("E-mail was SUCCESSFULLY send.");
    if (!m_strRecipientsNote.isEmpty())
        text += QStringLiteral("\n\nThe test went to the From address; change alerts go to the recipients file.\n")
            + m_strRecipientsNote;
    MessageBox(text, QStringLiteral("Congratulations"),
        MB_OK | (m_strRecipientsNote.isEmpty() ? MB_ICONINFORMATION : MB_ICONWARNING));
    return 0;
}

LRESULT CEMailTestDlg::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled)
{
    if (wParam != kSessionBoundTimer) {
        // Other timers pass on to other handlers.
        bHandled = FALSE;
        return 0;
    }
    // One-shot: the bound fires at most once per try.
    KillTimer(kSessionBoundTimer);
    if (!m_pSession)
        return 0;
    // The session ends failed, and says so with its outcome.
    CEdit(GetDlgItem(IDC_TEST_OUTPUT))
        .AppendText(QStringLiteral("%1 Error: The test took longer than %2 seconds and was stopped.\r\n")
                        .arg(CTraceSmtp::TimeStamp())
                        .arg(kSessionBoundMs / 1000),
            FALSE, FALSE);
    // The dialog keeps the session until its final news arrives; that news ends the session and
    // re-enables Try.
    m_pSession->Stop();
    return 0;
}

LRESULT CEMailTestDlg::OnEnd(WORD, WORD wID, HWND, BOOL&)
{
    EndSession();
    // The dialog's result is the command id that closed it.
    EndDialog(wID);
    return 0;
}

LRESULT CEMailTestDlg::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    EndSession();
    // FALSE lets the default destroy handling run as well.
    bHandled = FALSE;
    return 0;
}

void CEMailTestDlg::EndSession()
{
    // The member is cleared first, so a later call from another path finds nothing to release.
    CEMailTestSession* session = std::exchange(m_pSession, nullptr);
    if (!session)
        return;
    // Checked because the destructor can run after the window is gone.
    if (IsWindow())
        KillTimer(kSessionBoundTimer);
    CEMailTestSession::Release(session);
}

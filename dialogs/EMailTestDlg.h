// The modal "Test E-Mail Settings" dialog: sends one short message with the texts the caller
// filled in (and the user may change) and shows the whole SMTP dialogue in its output field.
// Nothing done here reaches the caller's page or the settings.
//
// The session runs on a thread of its own, so the dialog keeps answering while a slow server
// takes its time: Try is greyed meanwhile, and ending the dialog in any way (OK, Cancel, Escape,
// closing it, a shutdown ending its loop) stops the session at once, without waiting for it.
#pragma once

#include "platform/ui/AtlWin.h"
#include "res/DialogIds.h"

#include <QString>

#include <cstdint>

class CEMailTestSession;

class CEMailTestDlg : public CDialogImpl<CEMailTestDlg> {
public:
    enum { IDD = IDD_EMAIL_TEST };
    // Posted by the session when it has news for the dialog.
    static constexpr UINT WM_SESSION_NEWS = WM_APP + 0x140;
    // A session that has not ended by then is stopped: its steps each have their time-out, but a
    // server that answers every one of them just in time would hold the test for minutes.
    static constexpr UINT kSessionBoundMs = 60000;

    CEMailTestDlg() = default;
    ~CEMailTestDlg();
    CEMailTestDlg(const CEMailTestDlg&) = delete;
    CEMailTestDlg& operator=(const CEMailTestDlg&) = delete;

    BEGIN_MSG_MAP(CEMailTestDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_SESSION_NEWS, OnSessionNews)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
    COMMAND_ID_HANDLER(IDC_TEST_TRY, OnOk)
    COMMAND_CODE_HANDLER(1, OnIgnoredCommand)
    COMMAND_ID_HANDLER(IDOK, OnEnd)
    COMMAND_ID_HANDLER(IDCANCEL, OnEnd)
    END_MSG_MAP()

    LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
    // One try with the texts of the fields; every outcome is shown inside the dialog.
    LRESULT OnOk(WORD, WORD, HWND, BOOL&);
    LRESULT OnIgnoredCommand(WORD, WORD, HWND, BOOL&) { return 0; }
    LRESULT OnEnd(WORD, WORD wID, HWND, BOOL&);
    LRESULT OnSessionNews(UINT, WPARAM, LPARAM, BOOL&);
    LRESULT OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled);
    LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled);

    // Whether a try is under way.
    bool IsSending() const { return m_pSession != nullptr; }

    QString m_strSmtpServer;
    QString m_strFromName;
    QString m_strFromAddress;
    QString m_strToName;
    QString m_strToAddress;
    QString m_strSubject;
    QString m_strMessage;
    // What the caller found wrong with the recipients of the change alerts, which the test does
    // not reach: shown in the output when the dialog opens and with a success. Empty when nothing.
    QString m_strRecipientsNote;
    // The mail server's port, in host order; 0 for SMTP's own (tests use their own).
    uint16_t m_nPort = 0;
    // How long the session's client waits for each answer, in seconds; 0 for the client's own.
    // The program keeps the client's own; a test that must tell who ended a session (the dialog's
    // end, not the client giving up) sets one longer than it would ever wait.
    int m_nReceiveTimeout = 0;

private:
    void Try();
    // Stops a session under way and lets go of it; the dialog hears nothing more of it.
    void EndSession();

    CEMailTestSession* m_pSession = nullptr;
    bool m_bProgressShown = false; // the session showed progress of its own in this try
};

/*
 * Shows the dialog that follows a crash. InstallCrashDialog hooks the reporter so that, at crash
 * time, it only records the program, report and dump paths and their write errors in a
 * CrashDialogRequest. ShowCrashDialog later creates an application and shows the dialog modally if
 * a request is pending. The dialog reports any write errors and, on Send, zips what was written,
 * hands the archive to the mail client and warns when it was not sent. The two error numbers, read
 * as errno values through strerror, decide what can be sent: with both set, Send is disabled and
 * does nothing.
 */
#include "crash/CrashReportDlg.h"

#include "crash/CrashReporter.h"
#include "crash/zip/ZipWriter.h"
#include "platform/base/Format.h"
#include "platform/base/Process.h"
#include "platform/base/TextCodec.h"
#include "platform/debug/SystemInfo.h"
#include "platform/shell/MailClient.h"
#include "platform/ui/Application.h"

#include <cstdio>
#include <cstring>

// Where reports go, fixed when the program is built; empty: the user picks the recipient.
#ifndef TALUVO_CRASH_SUPPORT_ADDRESS
#define TALUVO_CRASH_SUPPORT_ADDRESS ""
#endif
#ifndef TALUVO_CRASH_SUPPORT_NAME
#define TALUVO_CRASH_SUPPORT_NAME ""
#endif

namespace {

// The warning's text is cut as a 2000-character buffer would hold it.
constexpr qsizetype kWarningCapacity = 1999;

const char16_t* Wide(const QString& text)
{
    // The pointer is valid only while the QString it came from lives and is unchanged.
    return reinterpret_cast<const char16_t*>(text.utf16());
}

QString FileNamePart(const QString& path)
{
    // Without a slash, lastIndexOf gives -1 and the whole path is returned; "/tmp/a.rpt" gives
    // "a.rpt".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString FolderPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // "/tmp/a.rpt" gives "/tmp". "/a.rpt" (slash at 0) and "a.rpt" (no slash) both give "/".
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

CCrashReportDlg::CCrashReportDlg(const QString& programPath, const QString& reportPath, const QString& dumpPath)
    : m_szModulePath(programPath)
    , m_szReportPath(reportPath)
    , m_szDumpPath(dumpPath)
{
}

CCrashReportDlg::~CCrashReportDlg()
{
    // Frees the font OnInitDialog created for the headline.
    if (m_headlineFont)
        ::DeleteObject(m_headlineFont);
}

LRESULT CCrashReportDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&)
{
    CenterWindow(GetParent());
    m_szModuleName = FileNamePart(m_szModulePath);
    SetWindowText(m_szModuleName);
    for (auto [control, id] : { std::pair<CColorStatic*, int> { &m_band, IDC_CRASH_BAND },
             { &m_headline, IDC_CRASH_HEADLINE }, { &m_icon, IDC_CRASH_ICON } }) {
        // Colours are reset only on controls that were actually subclassed.
        if (control->SubclassWindow(GetDlgItem(id)))
            control->ResetColors();
    }
    if (HICON icon = ::LoadIcon(nullptr, MAKEINTRESOURCE(IDI_CRASH_ICON)))
        SendDlgItemMessage(IDC_CRASH_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon));
    // The white band under the headline and the icon.
    const COLORREF white = RGB(255, 255, 255);
    m_icon.SetDialogColor(white);
    for (CColorStatic* control : { &m_band, &m_headline }) {
        control->SetTextColor(RGB(0, 0, 0));
        control->SetBkColor(white);
    }
    SetDlgItemText(
        IDC_CRASH_HEADLINE, taluvo::Format(u"%s has encountered a problem and needs to close.", m_szModuleName));
    // The handle is kept so the destructor can free it; the control uses the font but does not own
    // it.
    m_headlineFont = ::CreateFont(14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"MS Sans Serif");
    SendDlgItemMessage(IDC_CRASH_HEADLINE, WM_SETFONT, reinterpret_cast<WPARAM>(m_headlineFont), TRUE);
    // Headline and icon follow the band in the z-order; being transparent, they are painted over it.
    for (int id : { IDC_CRASH_HEADLINE, IDC_CRASH_ICON })
        ::SetWindowPos(
            GetDlgItem(id), GetDlgItem(IDC_CRASH_BAND), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    // Runs after the controls are set up, and reads the errors SetWriteErrors stored, so that call
    // must come before the dialog is shown.
    ShowWriteErrors();
    // The link to the report's contents is not offered: the template keeps it hidden with its
    // caption, and its command does nothing.
    if (m_link.SubclassWindow(GetDlgItem(IDC_CRASH_LINK)))
        m_link.SetHyperLinkExtendedStyle(HLINK_COMMANDBUTTON | HLINK_ACTONPRESS);
    return TRUE;
}

void CCrashReportDlg::SetWriteErrors(int reportError, int dumpError)
{
    m_reportError = reportError;
    m_dumpError = dumpError;
}

void CCrashReportDlg::ShowWriteErrors()
{
    if (m_reportError == 0 && m_dumpError == 0)
        return;
    QString note;
    QString tried;
    if (m_reportError != 0 && m_dumpError != 0) {
        // When both writes failed with the same error, its text is given once; for example, a full
        // disk is reported as one reason for both files.
        note = m_reportError == m_dumpError
            ? taluvo::Format(u"I could not write the error report nor its memory dump (%s), so there is nothing to "
                             u"send.",
                ErrorText(m_reportError))
            : taluvo::Format(u"I could not write the error report (%s) nor its memory dump (%s), so there is "
                             u"nothing to send.",
                ErrorText(m_reportError), ErrorText(m_dumpError));
        // Two files in one folder name the folder once; otherwise both full paths are given.
        tried = FolderPart(m_szReportPath) == FolderPart(m_szDumpPath)
            ? taluvo::Format(u"I tried to write %s and %s in the folder %s.", FileNamePart(m_szReportPath),
                FileNamePart(m_szDumpPath), FolderPart(m_szReportPath))
            : taluvo::Format(u"I tried to write %s and %s.", m_szReportPath, m_szDumpPath);
    } else if (m_reportError != 0) {
        note = taluvo::Format(
            u"I could not write the error report (%s); only its memory dump can be sent.", ErrorText(m_reportError));
        tried = taluvo::Format(u"I tried to write %s.", m_szReportPath);
    } else {
        note = taluvo::Format(
            u"I could not write the memory dump (%s); only the error report can be sent.", ErrorText(m_dumpError));
        tried = taluvo::Format(u"I tried to write %s.", m_szDumpPath);
    }
    SetDlgItemText(IDC_CRASH_REPORT_NOTE, note);
    SetDlgItemText(IDC_CRASH_SEND_NOTE, tried);
    if (m_reportError != 0 && m_dumpError != 0) {
        // Nothing to send: Exit is the one way on.
        ::EnableWindow(GetDlgItem(IDOK), FALSE);
    }
}

LRESULT CCrashReportDlg::OnSend(WORD, WORD, HWND, BOOL&)
{
    // Repeats the disabled button's rule, so the command cannot send anything if it arrives
    // anyway.
    if (m_reportError != 0 && m_dumpError != 0)
        return 0; // nothing was written, so nothing is sent
    m_szDescription = GetDlgItemText(IDC_CRASH_DESCRIPTION);
    const QString subject = taluvo::Format(u"Error report for %s", m_szModuleName);
    // ZipReport returns 0 when no file went into the archive or the archive could not be closed,
    // and in that case it has already removed the archive.
    if (ZipReport() == 0) {
        // An empty or broken archive is not handed to anyone.
        MessageBox(taluvo::FormatN(kWarningCapacity + 1,
                       u"!!! THE ERROR REPORT WAS NOT SENT !!!.\nThe archive '%s' could not be written.", m_szZipPath),
            m_szModuleName, MB_OK | MB_ICONWARNING);
        EndDialog(IDOK);
        return 0;
    }
    const QString address = QStringLiteral(TALUVO_CRASH_SUPPORT_ADDRESS);
    // A false result covers a declined mail or a missing client. In either case the user is told
    // where the archive is, so it can be sent by hand.
    if (!SendReportMail(
            m_hWnd, address, QStringLiteral(TALUVO_CRASH_SUPPORT_NAME), subject, m_szDescription, m_szZipPath)) {
        // A build without a support address names no recipient rather than ending in "to .".
        const QString warning = address.isEmpty()
            ? taluvo::FormatN(kWarningCapacity + 1,
                u"!!! THE ERROR REPORT WAS NOT SENT !!!.\nPlease send the file:\r\n'%s'.", m_szZipPath)
            : taluvo::FormatN(kWarningCapacity + 1,
                u"!!! THE ERROR REPORT WAS NOT SENT !!!.\nPlease send the file:\r\n'%s'\r\nto %s.", m_szZipPath,
                address);
        MessageBox(warning, m_szModuleName, MB_OK | MB_ICONWARNING);
    }
    EndDialog(IDOK);
    return 0;
}

LRESULT CCrashReportDlg::OnExit(WORD, WORD, HWND, BOOL&)
{
    EndDialog(IDCANCEL);
    return 0;
}

// Both ZipReport and anyone who must find the archive derive its path from the report path here,
// so they agree.
QString CCrashReportDlg::ArchivePathFor(const QString& reportPath)
{
    return taluvo::ChangeExtension(reportPath, QStringLiteral("zip"));
}

int CCrashReportDlg::ZipReport()
{
    // The report's own path, as the report step built it, names the archive and the entry: the
    // two steps cannot disagree about where the report is.
    m_szZipPath = ArchivePathFor(m_szReportPath);
    // Any earlier archive at this path is removed first; a failed removal is ignored.
    std::remove(taluvo::AnsiEncode(m_szZipPath).constData());
    HZIP zip = ZipWriterCreate(Wide(m_szZipPath), 0, ZipKindFile);
    if (!zip)
        return 0;
    int count = 0;
    // The dump is stored as Crash.dmp whatever its file is called, and only if it was written.
    if (m_dumpError == 0 && ZipWriterAdd(zip, u"Crash.dmp", Wide(m_szDumpPath), 0, ZipKindFile) == ZipResultOk)
        ++count;
    QString entry = FileNamePart(m_szReportPath);
    // A report path ending in '/' has no file name, so the entry gets a fixed one.
    if (entry.isEmpty())
        entry = QStringLiteral("Crash report.RPT");
    if (m_reportError == 0 && ZipWriterAdd(zip, Wide(entry), Wide(m_szReportPath), 0, ZipKindFile) == ZipResultOk)
        ++count;
    // A failed close or an empty archive removes the file, so no broken or empty archive is left
    // to send.
    if (ZipWriterClose(zip) != ZipResultOk || count == 0) {
        std::remove(taluvo::AnsiEncode(m_szZipPath).constData());
        return 0;
    }
    // Returns 1 or 2, the number of files stored.
    return count;
}

bool CCrashReportDlg::SendReportMail(HWND owner, const QString& address, const QString& /*name*/,
    const QString& subject, const QString& body, const QString& attachment)
{
    // The mail client takes addresses only; the display name has no place on its command line.
    // Without an address the client opens with no recipient, for the user to fill in.
    const BOOL ownerWasDisabled = owner ? ::EnableWindow(owner, FALSE) : FALSE;
    using taluvo::shell::MailResult;
    const MailResult result = taluvo::shell::SendToMailClient(
        address, subject, body, attachment.isEmpty() ? QStringList() : QStringList { attachment });
    if (owner) {
        if (!ownerWasDisabled)
            ::EnableWindow(owner, TRUE);
        ::SetActiveWindow(owner);
        ::SetFocus(owner);
    }
    if (result == MailResult::NoClient)
        ::MessageBox(nullptr, QStringLiteral("Failed to start the mail client (xdg-email)."),
            QStringLiteral("Crash Report"), MB_OK | MB_ICONERROR);
    // Only an accepted hand-over counts as sent; a missing client also shows the error box above.
    return result == MailResult::Accepted;
}

void InstallCrashDialog(CCrashReporter& reporter, CrashDialogRequest& request)
{
    // The hook captures request by reference, so request must outlive the reporter. At crash time
    // it only copies data; the dialog comes later from ShowCrashDialog.
    reporter.m_hooks.showCrashDialog = [&request](CCrashReporter& r) {
        request.pending = true;
        request.programPath
            = taluvo::AnsiDecode(QByteArray::fromStdString(taluvo::debug::ProcessExecutable(r.Process())));
        request.reportPath = r.GetReportPath();
        request.dumpPath = r.GetDumpPath();
        request.reportError = r.ReportError();
        request.dumpError = r.DumpError();
    };
}

void ShowCrashDialog(const CrashDialogRequest& request, int& argc, char** argv)
{
    if (!request.pending)
        return;
    // The application object exists only when a crash is pending, just before the modal dialog
    // runs.
    taluvo::ui::CUiApplication app(argc, argv);
    CCrashReportDlg dialog(request.programPath, request.reportPath, request.dumpPath);
    dialog.SetWriteErrors(request.reportError, request.dumpError);
    if (request.reportError != 0 || request.dumpError != 0) {
        // Also where no dialog can be shown (no display), the user's console learns it.
        std::fprintf(stderr, "taluvo-crashreport: could not write %s\n",
            qPrintable(request.reportError != 0 && request.dumpError != 0
                    ? taluvo::Format(u"%s (%s) nor %s (%s)", request.reportPath, ErrorText(request.reportError),
                        request.dumpPath, ErrorText(request.dumpError))
                    : request.reportError != 0
                    ? taluvo::Format(u"%s (%s)", request.reportPath, ErrorText(request.reportError))
                    : taluvo::Format(u"%s (%s)", request.dumpPath, ErrorText(request.dumpError))));
    }
    dialog.DoModal(nullptr);
}

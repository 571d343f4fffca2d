// taluvo_email_test_exit_probe <smtp port> <exit budget ms>: the main window and, over it, the
// e-mail test dialog with a try under way against the mail server on the port; prints "trying"
// once Try was pressed. A shutdown signal ends it as it ends the program, with the exit's budget
// made the given size: the modal loops first, then the window's shutdown, then what is left of the
// budget for the workers still running, as the program's end gives it. Prints how many were left
// and whether the budget was.
#include "app/ShutdownSignals.h"
#include "core/ExitBudget.h"
#include "core/Globals.h"
#include "core/WorkerThread.h"
#include "dialogs/EMailTestDlg.h"
#include "frame/mainfrm.h"
#include "platform/shell/ShutdownSignals.h"
#include "platform/ui/Application.h"
#include "platform/ui/TestHooks.h"
#include "res/resource.h"
#include "tests/frame/ProbeWindow.h"

#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: taluvo_email_test_exit_probe <smtp port> <exit budget ms>\n");
        return 2;
    }
    taluvo::shell::InstallShutdownSignals();
    int one = 1;
    taluvo::ui::CUiApplication app(one, argv);
    taluvo::app::ListenForShutdownSignals();
    CMessageLoop loop;
    CMainFrame frame;
    if (const int failed = ShowProbeWindow(loop, frame))
        return failed;
    Inside(frame).m_dwExitBudgetMs = static_cast<DWORD>(std::atoi(argv[2]));

    CEMailTestDlg dlg;
    dlg.m_strSmtpServer = QStringLiteral("127.0.0.1");
    dlg.m_strFromName = dlg.m_strToName = QStringLiteral("Taluvo");
    dlg.m_strFromAddress = dlg.m_strToAddress = QStringLiteral("me@example.org");
    dlg.m_strSubject = QStringLiteral("This is a test message from Taluvo");
    dlg.m_strMessage = QStringLiteral("Simple text");
    dlg.m_nPort = static_cast<uint16_t>(std::atoi(argv[1]));
    taluvo::ui::test::ScopedDialogHook hook([&](HWND dialog, WORD id) {
        if (id != IDD_EMAIL_TEST)
            return;
        ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_TEST_TRY, BN_CLICKED), 0);
        std::printf("trying: %s\n", dlg.IsSending() ? "yes" : "no");
    });
    taluvo::ui::test::ScopedMessageBoxHook boxes([](const taluvo::ui::test::MessageBoxRequest& box) {
        std::printf("box: %s: %s\n", qPrintable(box.caption), qPrintable(box.text));
        return IDOK;
    });
    QTimer::singleShot(0, [&] { std::printf("dialog ended: %d\n", static_cast<int>(dlg.DoModal(frame))); });
    const int result = loop.Run();
    g_hMainWnd = nullptr;
    _Module.RemoveMessageLoop();
    // The program's own end: the workers get what is left of the window's exit budget.
    const CExitBudget* started = frame.ExitBudget();
    std::printf("shutdown started: %s\n", started ? "yes" : "no");
    const BOOL none = WaitForWorkersLeft(started);
    std::printf("workers left: %d\n", none ? 0 : CWorkerThread::RunningWorkers());
    std::printf("exit budget left: %s\n", started && !started->Spent() ? "yes" : "no");
    return result;
}

// Program entry: tracing, the single-instance guard, the main window and the message loop.
#include "app/ShutdownSignals.h"
#include "app/StartChecks.h"
#include "core/DebugTracer.h"
#include "core/ExitBudget.h"
#include "core/Globals.h"
#include "crash/CrashHandler.h"
#include "frame/mainfrm.h"
#include "platform/base/Allocator.h"
#include "platform/base/KernelObjects.h"
#include "platform/base/Process.h"
#include "platform/net/WinSock.h"
#include "platform/shell/ShutdownSignals.h"
#include "platform/shell/Sound.h"
#include "platform/ui/Application.h"
#include "res/resource.h"

#include <optional>

TRACE_MODULE("Taluvo");

using taluvo::net::WSACleanup;
using taluvo::net::WSAStartup;

namespace {

constexpr int kWindowWidth = 640;
constexpr int kWindowHeight = 450;

// exitBudget gets the window's exit budget, counted from its shutdown's start; empty when the
// window never shut down.
int Run(int showCommand, std::optional<CExitBudget>& exitBudget)
{
    CMessageLoop theLoop;
    _Module.AddMessageLoop(&theLoop);

    RECT rect { 0, 0, kWindowWidth, kWindowHeight };
    RECT desktop;
    if (GetWindowRect(GetDesktopWindow(), &desktop)) {
        const int width = desktop.right - desktop.left;
        const int height = desktop.bottom - desktop.top;
        if (width > kWindowWidth) {
            rect.left += (width - kWindowWidth) / 2;
            rect.right += (width - kWindowWidth) / 2;
        }
        if (height > kWindowHeight) {
            rect.top += (height - kWindowHeight) / 2;
            rect.bottom += (height - kWindowHeight) / 2;
        }
    } else {
        TRACE0(u"GetWindowRect() of desktop failed.\n");
    }

    int result = 0;
    {
        CMainFrame wndMain;
        // The window publishes itself while it is created, before its toolbar server starts.
        const HWND hWndMain = wndMain.CreateEx(GetDesktopWindow(), &rect);
        if (!hWndMain) {
            TRACE0(u"Main window creation failed!\n");
            _Module.RemoveMessageLoop();
            return 0;
        }
        wndMain.ShowWindow(showCommand);
        wndMain.SetForegroundWindow();
        // A signal that came while the window was being made closes it now.
        if (taluvo::shell::ShutdownRequested())
            wndMain.PostMessage(WM_CLOSE);
        result = theLoop.Run();
        g_hMainWnd = nullptr;
        if (const CExitBudget* budget = wndMain.ExitBudget())
            exitBudget = *budget;
    }
    _Module.RemoveMessageLoop();
    return result;
}

// The sound library's complaints (no sound card, a device that cannot be opened) are the trace's,
// not the terminal's: a start prints nothing.
void TraceSoundMessage(const QString& message)
{
    TRACE1(u"Sound: %s\r\n", message);
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts, so every heap the program makes follows the same rules.
    const bool allocatorTuned = taluvo::TuneAllocator();
    taluvo::shell::InstallShutdownSignals();
    InstallCrashHandler();
    const QString programPath = taluvo::ExecutablePath();
    if (programPath.isEmpty())
        return -1;
    taluvo::shell::SetSoundMessageSink(&TraceSoundMessage);

    taluvo::ui::CUiApplication application(argc, argv);
    taluvo::res::RegisterResources();
    _Module.Init(nullptr, nullptr);

    WSADATA wsaData;
    if (WSAStartup(0x0101, &wsaData) != 0) {
        TRACE0(u"WSAStartup failed.\n");
        return -1;
    }

    // The folder is made ready and the lock taken before anything is written there (the trace file
    // included): a start that fails leaves nothing behind, and says what is wrong in its own words
    // rather than as a database or lock error later.
    const QString folder = taluvo::ProgramFolder();
    if (const std::optional<QString> fault = taluvo::app::PrepareProgramFolder(folder)) {
        MessageBox(GetDesktopWindow(), *fault, QStringLiteral("Error"), MB_OK | MB_ICONERROR);
        WSACleanup();
        return -1;
    }
    taluvo::SNamedLockFault lockFault;
    HANDLE hMutex = taluvo::CreateNamedLock(QStringLiteral("TALUVO_MUTEX"), lockFault);
    if (!hMutex) {
        // Without the lock a second copy could run on the same database unnoticed.
        MessageBox(GetDesktopWindow(), taluvo::app::SingleInstanceLockFailure(lockFault), QStringLiteral("Error"),
            MB_OK | MB_ICONERROR);
        WSACleanup();
        return -1;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        MessageBox(GetDesktopWindow(), QStringLiteral("Other instance of application already running."),
            QStringLiteral("Warning"), MB_OK | MB_ICONINFORMATION);
        CloseHandle(hMutex);
        WSACleanup();
        return -1;
    }
    CDbgTracer::Instance()->SetLogFile(taluvo::ProgramFilePath(QStringLiteral("trc")));
    TRACE1(u"Taluvo started. Program folder: %s\r\n", folder);
    if (!allocatorTuned)
        TRACE0(u"The allocator's thresholds could not be set; the C library's defaults stay.\r\n");

    taluvo::app::ListenForShutdownSignals();
    std::optional<CExitBudget> exitBudget;
    const int result = Run(SW_SHOW, exitBudget);
    WaitForWorkersLeft(exitBudget ? &*exitBudget : nullptr);

    _Module.Term();
    WSACleanup();
    CloseHandle(hMutex);
    return result;
}

// The toolbar server's fixed port held by another process (another account's copy of the program,
// or any other program): the window starts without the server, says so once, and the minute's tick
// takes the port once the holder lets it go. Run in the suite's private network namespace, where
// 127.0.0.1:6790 is this suite's alone.
#include "tests/engine/EngineTestSupport.h"
#include "tests/frame/FrameTestSupport.h"

#include "core/Globals.h"

#include <QProcess>

#include <filesystem>

TRACE_MODULE("FrameTest");

using namespace taluvo::test;

namespace {

// A process that listens on the toolbar port until its standard input closes.
class PortHolder {
public:
    PortHolder()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral("-c"),
                QStringLiteral("import socket, sys\n"
                               "s = socket.socket()\n"
                               "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                               "s.bind(('127.0.0.1', %1))\n"
                               "s.listen(1)\n"
                               "print('held', flush=True)\n"
                               "sys.stdin.read()\n")
                    .arg(kToolbarPort) });
        m_held = m_process.waitForReadyRead(20000) && m_process.readAllStandardOutput().startsWith("held");
    }
    ~PortHolder() { LetGo(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool Held() const { return m_held; }
    bool LetGo()
    {
        m_process.closeWriteChannel();
        return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(20000);
    }

private:
    QProcess m_process;
    bool m_held = false;
};

size_t OpenDescriptors()
{
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

class ToolbarPortTest : public MainFrameTest {
protected:
    QString StatusText() { return CStatusBarCtrl(m_frame.m_hWndStatusBar).GetText(0); }
    void Tick() { m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId); }
    TempDir m_dir;
};

TEST_F(ToolbarPortTest, APortHeldElsewhereLeavesTheProgramRunningAndIsTakenAtATickOnceFree)
{
    CTraceCapture trace(m_dir, "CMainFrame");
    PortHolder holder;
    ASSERT_TRUE(holder.Held());

    ASSERT_TRUE(Create());
    DrainMessages();
    // Running, without the server: one box with the system's reason and what it means.
    ASSERT_TRUE(m_frame.IsWindow());
    EXPECT_EQ(g_pListener, nullptr);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].startsWith(QStringLiteral("Warning: Browser toolbars are not served")))
        << m_messages[0].toStdString();
    EXPECT_TRUE(m_messages[0].contains(QStringLiteral("(Address already in use)"))) << m_messages[0].toStdString();
    EXPECT_TRUE(m_messages[0].contains(QStringLiteral("toolbars of this account now reach whatever holds the port")));
    EXPECT_EQ(StatusText(), QStringLiteral("Toolbars: not served"));

    // Failed tries give their sockets back, are traced once and show no further box. The pane's
    // note stays, and comes back after the pane was back at its idle text.
    Tick();
    const size_t descriptors = OpenDescriptors();
    for (int i = 0; i < 5; ++i) {
        if (i == 2)
            Inside(m_frame).SetStatusText(QStringLiteral("Ready"));
        Tick();
        EXPECT_EQ(StatusText(), QStringLiteral("Toolbars: not served"));
    }
    DrainMessages();
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(g_pListener, nullptr);
    EXPECT_EQ(m_messages.size(), 1u);
    if (trace.Enabled()) {
        EXPECT_EQ(trace.Count("The toolbar server still cannot start: Address already in use."), 1u);
    }

    // The holder goes; the next tick serves the toolbars and says so.
    ASSERT_TRUE(holder.LetGo());
    EXPECT_FALSE(ToolbarPortAnswers());
    Tick();
    ASSERT_NE(g_pListener, nullptr);
    EXPECT_TRUE(ToolbarPortAnswers());
    EXPECT_EQ(StatusText(), QStringLiteral("Toolbars: served again"));
    Tick(); // served: nothing more is said
    DrainMessages();
    EXPECT_EQ(StatusText(), QStringLiteral("Toolbars: served again"));
    EXPECT_EQ(m_messages.size(), 1u);

    m_frame.DestroyWindow();
    EXPECT_EQ(g_pListener, nullptr);
    EXPECT_FALSE(ToolbarPortAnswers());
}

} // namespace

// The exit's one budget, made small or large by the test: with it spent, the exit starts no
// compaction, leaves the file whole and names the alert e-mail it could not send; with time left,
// it compacts the file.
#include "tests/frame/CheckTestSupport.h"
#include "tests/support/LoopbackPeer.h"

#include "core/WorkerThread.h"
#include "core/prefs/Preferences.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

using namespace taluvo::test;

namespace {

// A mail server that accepts one connection and never says a word, until the test ends.
class SilentMailServer {
public:
    SilentMailServer()
        : m_listener(ListenOnLoopback(0))
        , m_thread([this] {
            m_client = ::accept(m_listener, nullptr, nullptr);
            m_accepted = true;
        })
    {
    }
    ~SilentMailServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        // The client's read ends: the mail thread left to end alone ends now.
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listener);
    }
    SilentMailServer(const SilentMailServer&) = delete;
    SilentMailServer& operator=(const SilentMailServer&) = delete;
    uint16_t Port() const { return LocalPortOf(m_listener); }
    bool Accepted() const { return m_accepted.load(); }

private:
    int m_listener;
    int m_client = -1;
    std::atomic<bool> m_accepted { false };
    std::thread m_thread;
};

class ExitBudget : public MainFrameTest {
protected:
    // The program's database with a group, a page and free pages a compaction would give back.
    bool Start()
    {
        const std::string rows = Group(1, "G", 1, sortAlphabeticalAsc)
            + Insert({ 1, 1, "http://127.0.0.1:9/a", "", "a", 0 })
            + "CREATE TABLE FILLER(x BLOB);\n"
              "INSERT INTO FILLER WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
              "SELECT randomblob(4000) FROM n;\n"
              "DROP TABLE FILLER;\n";
        return Sqlite(DatabasePath(), SchemaSql() + rows) == "" && FreePages() > 0 && Create() && m_messages.empty();
    }
    static int FreePages() { return std::stoi("0" + Sqlite(DatabasePath(), "PRAGMA freelist_count;")); }

    TempDir m_dir;
};

TEST_F(ExitBudget, ASpentBudgetStartsNoCompactionAndNamesTheUnsentMail)
{
    CTraceCapture trace(m_dir, "CMainFrame");
    ASSERT_TRUE(Start());
    const int freeBefore = FreePages();

    // An alert e-mail under way to a mail server that never answers.
    SilentMailServer smtp;
    g_prefs.GetParam(kSmtpServer)->SetString(QStringLiteral("127.0.0.1"));
    g_prefs.GetParam(kRecvTimeout)->SetInt(120);
    g_prefs.GetParam(kEMailFromAddr)->SetString(QStringLiteral("watcher@example.com"));
    g_prefs.m_recipients = { { QByteArray("to@example.com"), QByteArray("To") } };
    m_frame.m_mailAlerts.m_nPort = smtp.Port();
    const QString url = QStringLiteral("http://127.0.0.1:9/updated-page");
    m_frame.m_mailAlerts.Post(g_prefs, url);
    ASSERT_TRUE(WaitUntil([&] { return smtp.Accepted(); }, std::chrono::seconds(30)));

    m_frame.m_dwExitBudgetMs = 0;
    m_frame.DestroyWindow();

    EXPECT_EQ(FreePages(), freeBefore) << "a compaction ran";
    EXPECT_EQ(Sqlite(DatabasePath(), "PRAGMA integrity_check;"), "ok");
    trace.Expect("The database was not compacted");
    trace.Expect("The alert e-mail of \"" + url.toStdString() + "\" was not sent");
}

TEST_F(ExitBudget, WithTimeLeftTheExitCompactsTheFile)
{
    ASSERT_TRUE(Start());
    m_frame.m_dwExitBudgetMs = 60000;
    m_frame.DestroyWindow();
    EXPECT_EQ(FreePages(), 0);
    EXPECT_EQ(Sqlite(DatabasePath(), "PRAGMA integrity_check;"), "ok");
}

} // namespace

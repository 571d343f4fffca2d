// Another program holds database.db locked (a real SQLite connection of its own, in a process of
// its own): the window keeps answering, keeps the results it cannot store in their order (and only
// the results: no descriptor per check), raises their alerts only once they are stored, and its
// exit waits for the lock a bounded time.
#include "tests/frame/CheckTestSupport.h"
#include "tests/frame/ForeignLock.h"

#include "core/prefs/Preferences.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

using namespace taluvo::test;
using taluvo::shell::RequestKind;

namespace {

// The descriptors this process has open now.
size_t OpenDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

class DatabaseLock : public MainFramePagesTest {
protected:
    void SetUp() override
    {
        MainFramePagesTest::SetUp();
        m_server->SetRoutes({ { QStringLiteral("/a"), Page(QStringLiteral("page a")) },
            { QStringLiteral("/b"), Page(QStringLiteral("page b")) },
            { QStringLiteral("/c"), Page(QStringLiteral("page c")) } });
        m_now = QDateTime::currentSecsSinceEpoch();
    }
    // Three pages due whose stored checksums their checks will not find (each becomes New), and
    // a disabled one the user can switch on.
    bool Start()
    {
        const std::string rows = Group(1, "G", 1, sortAlphabeticalAsc)
            + Insert({ 1, 1, Url("/a"), "", "a", m_now - 600 }) + Insert({ 2, 1, Url("/b"), "", "b", m_now - 600 })
            + Insert({ 3, 1, Url("/c"), "", "c", m_now - 600 }) + Insert({ 4, 1, Url("/a"), "", "off", m_now - 600, 0 })
            + "UPDATE PAGES SET checkSum = 1;\n";
        if (Sqlite(DatabasePath(), SchemaSql() + rows) != "" || !Create() || !m_messages.empty())
            return false;
        g_prefs.GetParam(kWorkOffline)->SetBool(false);
        g_prefs.GetParam(kPopupAlertEnable)->SetBool(false);
        g_prefs.GetParam(kAlertSoundEnable)->SetBool(true);
        g_prefs.GetParam(kAlertSoundDefault)->SetBool(true);
        return true;
    }
    // Serves the window until the three checks have ended and their results wait to be stored.
    bool WaitForKeptResults()
    {
        return WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return m_server->Requests().size() >= 3 && Inside(m_frame).m_checks.ResultsWaiting().size() == 3;
            },
            std::chrono::seconds(40));
    }
    std::string Stored() { return Sqlite(DatabasePath(), "SELECT id, status, httpStatusCode FROM PAGES ORDER BY id;"); }

    long long m_now = 0;
};

TEST_F(DatabaseLock, TheWindowAnswersDuringTheLockAndStoresEveryResultAfterIt)
{
    ASSERT_TRUE(Start());
    DesktopRequests desktop;
    ForeignLock lock(m_dir, DatabasePath(), std::chrono::seconds(40));
    ASSERT_TRUE(lock.WaitHeld());

    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    ASSERT_TRUE(WaitForKeptResults()) << Stored();
    // Not stored, so no alert yet; and only the results wait, not their checks.
    EXPECT_TRUE(desktop.Of(RequestKind::PlaySound).empty());
    EXPECT_TRUE(Inside(m_frame).m_checks.Running().empty());

    // A message from another thread is answered while the lock is still held. It is the check
    // timer's: the pages whose results wait are not fetched again.
    std::atomic<bool> answered { false };
    std::atomic<long long> tookMs { 0 };
    std::thread sender([&] {
        const auto sent = std::chrono::steady_clock::now();
        m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
        tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent).count();
        answered = true;
    });
    const bool answeredInTime = WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return answered.load();
        },
        std::chrono::seconds(40));
    const bool stillLocked = lock.Held();
    sender.join();
    EXPECT_TRUE(answeredInTime);
    EXPECT_TRUE(stillLocked) << "the window answered only once the lock had gone";
    // For the record, not asserted: how long the answer took while the lock was held.
    std::printf("The window answered a message sent during the lock after %lld ms.\n", tookMs.load());

    // The user's edit meets the lock: a short wait, then the SQL error box; nothing is written.
    Inside(m_frame).m_mainTree.SelectItem(Inside(m_frame).FindPage(1, 4));
    m_frame.SendMessage(WM_COMMAND, ID_PAGE_TOGGLE);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].indexOf(QStringLiteral("SQL Error. SQLITE_BUSY")), -1) << m_messages[0].toStdString();
    EXPECT_TRUE(lock.Held());

    ASSERT_TRUE(lock.Release());
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return Inside(m_frame).m_checks.ResultsWaiting().empty() && Inside(m_frame).m_checks.Running().empty();
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(Stored(), "1|1|200\n2|1|200\n3|1|200\n4|3|0");
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT enable FROM PAGES WHERE id = 4;"), "0");
    EXPECT_EQ(RequestedPaths(*m_server), (std::vector<std::string> { "/a", "/b", "/c" }));
    // Each stored result raised its alert, after it was stored.
    EXPECT_EQ(desktop.Of(RequestKind::PlaySound).size(), 3u);
}

TEST_F(DatabaseLock, TheExitWaitsABoundedTimeAndSaysWhatCouldNotBeStored)
{
    CTraceCapture trace(m_dir, "CMainFrame");
    ASSERT_TRUE(Start());
    ForeignLock lock(m_dir, DatabasePath(), std::chrono::seconds(120));
    ASSERT_TRUE(lock.WaitHeld());
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    ASSERT_TRUE(WaitForKeptResults()) << Stored();

    // The lock outlives the exit's wait: the window goes, the results stay unstored (their pages
    // are due again at the next start), and the trace names them and says the settings were not
    // saved. No box: nobody may be there to click it, and the exit would wait for the click.
    m_frame.DestroyWindow();
    EXPECT_TRUE(lock.Held());
    trace.Expect("could not be stored");
    EXPECT_EQ(trace.Count("could not be stored"), trace.Enabled() ? 3u : 0u);
    trace.Expect("3 check results were not stored");
    trace.Expect("The settings could not be saved");
    EXPECT_TRUE(m_messages.empty()) << m_messages[0].toStdString();
    ASSERT_TRUE(lock.Release());
    EXPECT_EQ(Stored(), "1|3|0\n2|3|0\n3|3|0\n4|3|0");
}

// Each finished check gives back its context, its events, its worker and its thread at once, lock or
// not: the process's descriptors stay as they were however many results wait. Their pages still
// count as being checked (neither the next tick nor the user's check-now fetches them again), and
// once the lock goes each result is stored once, in the order the checks ended.
TEST_F(DatabaseLock, WaitingResultsHoldNoDescriptorsAndTheirPagesAreNotCheckedAgain)
{
    constexpr int kPages = 80;
    QJsonObject routes;
    std::string rows = Group(1, "G", 1, sortAlphabeticalAsc);
    for (int id = 1; id <= kPages; ++id) {
        const std::string path = "/p" + std::to_string(id);
        routes.insert(QString::fromStdString(path), Page(QStringLiteral("page %1").arg(id)));
        rows += Insert({ id, 1, Url(path.c_str()), "", "p" + std::to_string(id), m_now - 600 });
    }
    m_server->SetRoutes(routes);
    // Each stored result, in the order it was stored.
    rows += "CREATE TABLE STORED(seq INTEGER PRIMARY KEY, id INTEGER);\n"
            "CREATE TRIGGER PAGE_STORED AFTER UPDATE OF lastChecked ON PAGES BEGIN "
            "INSERT INTO STORED(id) VALUES(new.id); END;\n";
    ASSERT_EQ(Sqlite(DatabasePath(), SchemaSql() + rows), "");
    ASSERT_TRUE(Create());
    ASSERT_TRUE(m_messages.empty()) << m_messages[0].toStdString();
    g_prefs.GetParam(kWorkOffline)->SetBool(false);
    g_prefs.GetParam(kPopupAlertEnable)->SetBool(false);
    g_prefs.GetParam(kErrorSoundEnable)->SetBool(false);

    ForeignLock lock(m_dir, DatabasePath(), std::chrono::seconds(90));
    ASSERT_TRUE(lock.WaitHeld());
    const size_t before = OpenDescriptors();
    size_t most = before;
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    ASSERT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            most = std::max(most, OpenDescriptors());
            return Inside(m_frame).m_checks.ResultsWaiting().size() == static_cast<size_t>(kPages);
        },
        std::chrono::seconds(60)))
        << Inside(m_frame).m_checks.ResultsWaiting().size();
    // A kept check held its events, one or two descriptors a result (15 -> 108 here); a check's own socket and
    // thread may still be open beside the last one.
    EXPECT_LT(most, before + 16) << "before " << before << ", at most " << most;

    // The next tick and the user's check-now leave the waiting pages alone.
    m_frame.SendMessage(WM_TIMER, g_iIntervalTimerId);
    EXPECT_TRUE(Inside(m_frame).m_checks.PendingChecks().empty());
    EXPECT_TRUE(Inside(m_frame).m_checks.Running().empty());
    Inside(m_frame).m_mainTree.SelectItem(Inside(m_frame).FindPage(1, 1));
    m_frame.SendMessage(WM_COMMAND, ID_PAGE_CHECK_UPDATE);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].indexOf(QStringLiteral("now in processing")), -1) << m_messages[0].toStdString();
    EXPECT_TRUE(Inside(m_frame).m_checks.Running().empty());
    EXPECT_TRUE(lock.Held());

    ASSERT_TRUE(lock.Release());
    ASSERT_TRUE(WaitForChecks(m_frame, std::chrono::seconds(60)));
    std::string checked;
    for (const std::string& path : RequestedPaths(*m_server))
        checked += path.substr(2) + "\n";
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT id FROM STORED ORDER BY seq;"), checked.substr(0, checked.size() - 1));
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT COUNT(*) FROM PAGES WHERE httpStatusCode = 200;"), std::to_string(kPages));
    EXPECT_LT(OpenDescriptors(), before + 16);
}

} // namespace

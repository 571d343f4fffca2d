// A database whose checksums were stored of the watched part as earlier versions cut it (without
// the unit before the stop text, without the page's last two units): its unchanged pages stay
// unchanged at their first check, each once, and every change after that is seen.
#include "tests/frame/CheckTestSupport.h"
#include "tests/frame/ForeignLock.h"

#include "core/Crc32.h"
#include "core/Globals.h"
#include "core/db/Database.h"
#include "core/prefs/Preferences.h"
#include "res/resource.h"

#include <QDateTime>

#include <cstring>
#include <string>
#include <vector>

using namespace taluvo::test;
using taluvo::shell::RequestKind;

namespace {

struct Watched {
    int id;
    const char* path;
    const char* page; // UTF-8
    const char* start;
    const char* stop;
    const char* storedPart; // the old cut's bytes the stored checksum is of; null: never checked
    const char* part; // the whole part's bytes
};

DWORD Crc(const char* bytes)
{
    return CCrc32::Of(bytes, std::strlen(bytes));
}

class OldCutChecksums : public MainFramePagesTest {
protected:
    void SetUp() override
    {
        MainFramePagesTest::SetUp();
        g_prefs.GetParam(kWorkOffline)->SetBool(false);
        g_prefs.GetParam(kPopupAlertEnable)->SetBool(false);
        g_prefs.GetParam(kErrorSoundEnable)->SetBool(false);
        g_prefs.GetParam(kAlertSoundEnable)->SetBool(true);
    }
    void Serve(const std::vector<Watched>& pages)
    {
        QJsonObject routes;
        for (const Watched& w : pages)
            routes[QString::fromLatin1(w.path)] = Page(QString::fromUtf8(w.page));
        m_server->SetRoutes(routes);
    }
    // Each row on a line of its own, ending with a line break.
    static std::string Rows(const std::string& sql)
    {
        const std::string rows = Sqlite(DatabasePath(), sql);
        return rows.empty() ? rows : rows + "\n";
    }
    std::string Checksums() { return Rows("SELECT id, status, checkSum FROM PAGES ORDER BY id;"); }
    std::string Marks() { return Rows("SELECT id FROM OLDCUTCHECKSUMS ORDER BY id;"); }
    bool CheckAll()
    {
        m_frame.SendMessage(WM_COMMAND, ID_TOOLS_CHECK_ALL);
        return WaitForChecks(m_frame);
    }
};

TEST_F(OldCutChecksums, UnchangedPagesStayUnchangedOnceAndLaterChangesAreSeen)
{
    const long long now = QDateTime::currentSecsSinceEpoch();
    std::vector<Watched> pages = {
        { 1, "/price", "<p>Price: 41EUR</p>", "Price:", "EUR", " 4", " 41" },
        { 2, "/version", "<span>Version 3.2.1</span>", "Version ", "</span>", "3.2.", "3.2.1" },
        { 3, "/count", "<p>count=1041", "count=", "", "10", "1041" }, // no stop text: two units left out
        { 4, "/whole", "<p>value 41</p>", "", "", "<p>value 41</", "<p>value 41</p>" },
        // The old cut split a pair: its high half stood alone, as U+FFFD.
        { 5, "/pair", "<i>x\xF0\x9F\x98\x80</i>", "<i>", "</i>", "x\xEF\xBF\xBD", "x\xF0\x9F\x98\x80" },
        { 6, "/wholepair", "ab\xF0\x9F\x98\x80z", "", "", "ab\xEF\xBF\xBD", "ab\xF0\x9F\x98\x80z" },
        { 7, "/nineteen", "<b>19</b>", "<b>", "</b>", "1", "19" },
        // Changed since its checksum was stored: "2" is not the old cut "1" of "17".
        { 8, "/changed", "<b>27</b>", "<b>", "</b>", "1", "27" },
        { 9, "/new", "<b>page</b>", "<b>", "</b>", nullptr, "page" },
    };
    std::string rows = Group(1, "G", 1, sortAlphabeticalAsc);
    std::string expected;
    for (const Watched& w : pages) {
        rows += Insert({ w.id, 1, Url(w.path), "", "p" + std::to_string(w.id), now, 1, 86400 });
        rows += "UPDATE PAGES SET startCheckMask = " + SqlText(w.start) + ", stopCheckMask = " + SqlText(w.stop)
            + ", checkSum = " + std::to_string(w.storedPart ? Crc(w.storedPart) : kNoChecksum)
            + " WHERE id = " + std::to_string(w.id) + ";\n";
        expected += std::to_string(w.id) + "|" + (w.id == 8 ? "1" : "3") + "|" + std::to_string(Crc(w.part)) + "\n";
    }
    Serve(pages);
    ASSERT_EQ(Sqlite(DatabasePath(), SchemaSql() + rows), "");
    ASSERT_NE(Create(), nullptr);
    ASSERT_TRUE(m_messages.empty());
    EXPECT_EQ(Marks(), "1\n2\n3\n4\n5\n6\n7\n8\n"); // every stored checksum, none for a page never checked

    DesktopRequests desktop;
    ASSERT_TRUE(CheckAll());
    // Only the page that changed is New and alerts; each page now holds its whole part's checksum.
    EXPECT_EQ(Checksums(), expected);
    EXPECT_EQ(desktop.Of(RequestKind::PlaySound).size(), 1u);
    EXPECT_EQ(Marks(), "");

    // Met once only: a start of the program marks nothing again, and the changes of the next
    // checks are those of the whole part, at its edges too. 19 becoming 199 gives, in the old cut,
    // the checksum now stored.
    CheckDb(m_db, g_dbMutex, g_prefs);
    EXPECT_EQ(Marks(), "");
    const char* const changed[]
        = { "<p>Price: 42EUR</p>", "<span>Version 3.2.2</span>", "<p>count=1042", "<p>value 42</p>",
              "<i>x\xF0\x9F\x98\x81</i>", "ab\xF0\x9F\x98\x80y", "<b>199</b>", "<b>27</b>", "<b>page</b>" };
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i].page = changed[i];
    Serve(pages);
    desktop.Clear();
    ASSERT_TRUE(CheckAll());
    const std::string statuses = Rows("SELECT id, status FROM PAGES ORDER BY id;");
    EXPECT_EQ(statuses, "1|1\n2|1\n3|1\n4|1\n5|1\n6|1\n7|1\n8|3\n9|3\n");
    EXPECT_EQ(desktop.Of(RequestKind::PlaySound).size(), 7u);
}

// Another program reading the file at start keeps the marks from being made then: the first result
// makes them before it is stored, so an unchanged page is still not taken for changed, and the
// start's failed try holds no lock on the file.
TEST_F(OldCutChecksums, MarksTheStartCouldNotMakeAreMadeBeforeTheFirstResult)
{
    const long long now = QDateTime::currentSecsSinceEpoch();
    const std::vector<Watched> pages = {
        { 1, "/price", "<p>Price: 41EUR</p>", "Price:", "EUR", " 4", " 41" },
        { 2, "/changed", "<b>27</b>", "<b>", "</b>", "1", "27" },
    };
    std::string rows = Group(1, "G", 1, sortAlphabeticalAsc);
    for (const Watched& w : pages) {
        rows += Insert({ w.id, 1, Url(w.path), "", "p" + std::to_string(w.id), now, 1, 86400 });
        rows += "UPDATE PAGES SET startCheckMask = " + SqlText(w.start) + ", stopCheckMask = " + SqlText(w.stop)
            + ", checkSum = " + std::to_string(Crc(w.storedPart)) + " WHERE id = " + std::to_string(w.id) + ";\n";
    }
    Serve(pages);
    // Everything of the program's but the marks' table is there already: the marks are all the start
    // would write.
    MakeProgramTables(EOldCutMarks::notMadeYet);
    ASSERT_EQ(Sqlite(DatabasePath(), rows), "");
    TempDir dir;
    {
        ForeignLock reader(dir, DatabasePath(), std::chrono::seconds(60), ForeignLock::Kind::Read, "reader");
        ASSERT_TRUE(reader.WaitHeld());
        ASSERT_NE(Create(), nullptr);
        EXPECT_TRUE(reader.Held());
    }
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT count(*) FROM sqlite_master WHERE name = 'OLDCUTCHECKSUMS';"), "0");
    // Nothing of the start's try is left open: another program can write now.
    EXPECT_EQ(Sqlite(DatabasePath(), "BEGIN IMMEDIATE; COMMIT;"), "");

    DesktopRequests desktop;
    ASSERT_TRUE(CheckAll());
    EXPECT_EQ(Rows("SELECT id, status FROM PAGES ORDER BY id;"), "1|3\n2|1\n");
    EXPECT_EQ(desktop.Of(RequestKind::PlaySound).size(), 1u);
    EXPECT_EQ(Sqlite(DatabasePath(), "SELECT count(*) FROM OLDCUTCHECKSUMS;"), "0");
}

} // namespace

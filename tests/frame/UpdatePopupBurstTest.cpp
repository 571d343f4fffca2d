// The update popup meeting a burst of alerts: composed at the window loop's next turn with the
// newest rows, whatever the number of alerts that came meanwhile, then again only when the short
// hold after each showing ends; stored settings outside what the options allow taken at their
// nearest end.
#include "tests/frame/FrameTestSupport.h"

#include "core/prefs/Preferences.h"
#include "engine/Alerts.h"

using namespace taluvo::test;

namespace {

QString Address(int page)
{
    return QStringLiteral("http://burst.test/page/%1").arg(page);
}

// The row of a page, as the popup shows it: its link's text ends with the address.
bool Shows(const QString& shown, int page)
{
    return shown.contains(QStringLiteral(">") + Address(page) + QStringLiteral("</a>"));
}

class UpdatePopupBurst : public MainFrameTest {
protected:
    void Alert(int page) { Inside(m_frame).ShowUpdatePopup(1, static_cast<WORD>(page), Address(page), Address(page)); }
    // The hold after a showing ends (its timer, sent rather than waited for).
    void HoldEnds() { m_frame.SendMessage(WM_TIMER, g_iPopupHoldTimerId); }
    QString& LastShown() { return Inside(m_frame).m_trayToolTip.m_strLastShownText; }
    bool Visible() { return Inside(m_frame).m_trayToolTip.IsWindowVisible() != FALSE; }
};

TEST_F(UpdatePopupBurst, ABurstIsShownOnceAtTheLoopsNextTurnWithItsNewestRows)
{
    ASSERT_EQ(Sqlite(DatabasePath(), SchemaSql()), "");
    ASSERT_TRUE(Create());
    // Stored rows and seconds, the options allowing 1 to 20 rows; 2,147,484 s is past the timer's
    // range once in milliseconds, and 5,000,000 s wrapped when multiplied in 32 bits.
    const struct {
        int items;
        int seconds;
        int rows;
    } cases[] = { { 2000, 5000000, 20 }, { 5, 10, 5 }, { 0, 2147484, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        g_prefs.GetParam(kPopupAlertItems)->SetInt(c.items);
        g_prefs.GetParam(kPopupAlertTimeout)->SetInt(c.seconds);
        LastShown().clear();
        for (int page = 1; page <= 30; ++page)
            Alert(page);
        // Nothing is composed while the alerts come; their rows gather, the newest kept.
        EXPECT_FALSE(Visible());
        EXPECT_TRUE(LastShown().isEmpty());
        EXPECT_EQ(CountPopupRows(Inside(m_frame).m_strPopupLines), c.rows);

        DrainMessages();
        ASSERT_TRUE(Visible());
        EXPECT_EQ(CountPopupRows(LastShown()), c.rows);
        EXPECT_TRUE(Shows(LastShown(), 30));
        EXPECT_TRUE(Shows(LastShown(), 31 - c.rows));
        EXPECT_FALSE(Shows(LastShown(), 30 - c.rows));
        EXPECT_NE(Inside(m_frame).m_iPopupTimer, 0u) << "the popup goes again by its timer";
        // Once: the loop's next turns and the hold's end compose nothing more.
        LastShown().clear();
        DrainMessages();
        HoldEnds();
        EXPECT_TRUE(LastShown().isEmpty());

        // A second burst while it is shown: its rows join those shown, once, when the hold after
        // the last showing has ended.
        DrainMessages();
        for (int page = 31; page <= 33; ++page)
            Alert(page);
        EXPECT_TRUE(LastShown().isEmpty());
        DrainMessages();
        HoldEnds();
        EXPECT_EQ(CountPopupRows(LastShown()), c.rows);
        EXPECT_TRUE(Shows(LastShown(), 33));
        EXPECT_EQ(Shows(LastShown(), 30), c.rows > 3);
        LastShown().clear();
        HoldEnds();
        DrainMessages();
        EXPECT_TRUE(LastShown().isEmpty());

        m_frame.SendMessage(WM_TIMER, g_iPopupTimerId);
        EXPECT_FALSE(Visible());
        EXPECT_TRUE(Inside(m_frame).m_strPopupLines.isEmpty());
    }
}

TEST_F(UpdatePopupBurst, TheTimerLeavesTheRowsWhoseShowingIsOnItsWay)
{
    ASSERT_EQ(Sqlite(DatabasePath(), SchemaSql()), "");
    ASSERT_TRUE(Create());
    g_prefs.GetParam(kPopupAlertItems)->SetInt(5);
    g_prefs.GetParam(kPopupAlertTimeout)->SetInt(10);
    Alert(1);
    DrainMessages();
    ASSERT_TRUE(Visible());
    // The timer comes due behind a new alert's row, before it has been shown.
    Alert(2);
    m_frame.SendMessage(WM_TIMER, g_iPopupTimerId);
    EXPECT_EQ(CountPopupRows(Inside(m_frame).m_strPopupLines), 2);
    DrainMessages();
    HoldEnds();
    EXPECT_TRUE(Visible());
    EXPECT_TRUE(Shows(LastShown(), 1) && Shows(LastShown(), 2));
    EXPECT_NE(Inside(m_frame).m_iPopupTimer, 0u);
    // Its next time hides it, and the next alert starts from one row.
    m_frame.SendMessage(WM_TIMER, g_iPopupTimerId);
    EXPECT_FALSE(Visible());
    Alert(3);
    DrainMessages();
    HoldEnds();
    EXPECT_EQ(CountPopupRows(LastShown()), 1);
    EXPECT_TRUE(Shows(LastShown(), 3));
}

} // namespace

// The options sheet driven through the test hooks as a user would: its refusals (a beep recorded
// by the layer, a box naming a number's range, a box for no number where the page asks for one), what a page writes
// into the sheet's copy and when, the enabled states of the first view, and the buttons that play sounds, browse and
// test the e-mail settings.
#include "tests/dialogs/OptionsSheetTestSupport.h"
#include "tests/platform/ui/QtRemains.h"
#include "tests/support/TestEnvironment.h"

#include "platform/base/UserFolders.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FileDialogs.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/Trackbar.h"

#include <QByteArray>
#include <QDir>

#include <cstring>

#include <sys/stat.h>

namespace taluvo::test {
namespace {

namespace uitest = taluvo::ui::test;

// Drives the options sheet CPreferencesDlg as a user would and checks what reaches its copy of the
// settings. Each test builds a CPreferences source, opens a dialog on it through the fixture's
// RunSheet, which runs a lambda on the open sheet and can take a second lambda for a dialog the
// sheet opens in turn. The lambda clicks, types and changes tabs through the taluvo::ui::test
// hooks, then closes the sheet with OK or Cancel. Results are read afterwards from dlg.m_prefs,
// from the source, from the beeps and boxes that were recorded, and from m_messages, which holds
// boxes as caption, colon and text.
QByteArray RecordBytes(const CPreferences& prefs)
{
    // Reads the whole m_blob as sizeof(m_blob) raw bytes, so one comparison covers every setting
    // it holds and a stray write from any page shows up as a difference.
    return QByteArray(reinterpret_cast<const char*>(&prefs.m_blob), sizeof(prefs.m_blob));
}

using OptionsSheet = DialogTest;

// One row of the number-field table: a page, a control on it, the text typed there, and whether OK
// should then close the sheet.
struct SNumberCase {
    int page;
    int field;
    const char* text;
    // When false, OK must beep, keep the focus on the field and stay on the page.
    bool accepted;
    const char* box; // what the box says, if one comes: the range, or the page's own for no number
    const char* setting;
    // Value expected in the sheet's copy after an accepted OK; refused rows carry 0, which is
    // never read.
    int saved;
};

// Each range is probed just outside and exactly at both ends (4, 61 refused; 5, 60 kept).
// Non-numbers are tried on the alert page, which answers with its own box, and on the proxy port,
// which only beeps.
TEST_F(OptionsSheet, NumberFieldsRefuseWithABeepAndABoxNamingTheRangeAndOnlyTheAlertPageShowsABoxForText)
{
    const SNumberCase cases[] = {
        { kUpdateAlerts, IDC_POPUP_ALERT_TIMEOUT, "4", false, "Please enter a whole number from 5 to 60.",
            kPopupAlertTimeout, 0 },
        { kUpdateAlerts, IDC_POPUP_ALERT_TIMEOUT, "61", false, "Please enter a whole number from 5 to 60.",
            kPopupAlertTimeout, 0 },
        { kUpdateAlerts, IDC_POPUP_ALERT_TIMEOUT, "5", true, nullptr, kPopupAlertTimeout, 5 },
        { kUpdateAlerts, IDC_POPUP_ALERT_TIMEOUT, "60", true, nullptr, kPopupAlertTimeout, 60 },
        { kUpdateAlerts, IDC_POPUP_ALERT_TIMEOUT, "", false, "Invalid value in element which has focus now.",
            kPopupAlertTimeout, 0 },
        { kUpdateAlerts, IDC_POPUP_ALERT_TIMEOUT, "ten", false, "Invalid value in element which has focus now.",
            kPopupAlertTimeout, 0 },
        { kUpdateAlerts, IDC_POPUP_ALERT_ITEMS, "0", false, "Please enter a whole number from 1 to 20.",
            kPopupAlertItems, 0 },
        { kUpdateAlerts, IDC_POPUP_ALERT_ITEMS, "21", false, "Please enter a whole number from 1 to 20.",
            kPopupAlertItems, 0 },
        { kUpdateAlerts, IDC_POPUP_ALERT_ITEMS, "1", true, nullptr, kPopupAlertItems, 1 },
        { kUpdateAlerts, IDC_POPUP_ALERT_ITEMS, "20", true, nullptr, kPopupAlertItems, 20 },
        { kProxy, IDC_PROXY_PORT, "1023", false, "Please enter a whole number from 1024 to 65535.", kProxyPort, 0 },
        { kProxy, IDC_PROXY_PORT, "65536", false, "Please enter a whole number from 1024 to 65535.", kProxyPort, 0 },
        { kProxy, IDC_PROXY_PORT, "port", false, nullptr, kProxyPort, 0 },
        { kProxy, IDC_PROXY_PORT, "1024", true, nullptr, kProxyPort, 1024 },
        { kProxy, IDC_PROXY_PORT, "65535", true, nullptr, kProxyPort, 65535 },
    };
    // Every case gets a fresh source and dialog, so a refusal in one case cannot leave text or
    // focus behind for the next.
    for (const SNumberCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " field " << c.field << " \"" << c.text << "\"");
        // Boxes from the previous case would otherwise be counted against this one.
        m_messages.clear();
        CPreferences source;
        // A disabled field cannot take the focus; the port is checked with the proxy on or off.
        source.GetParam(kUseProxy)->SetBool(true);
        // The sheet works on its own m_prefs, which starts with the source's values; refused cases
        // rely on that when they compare the two byte for byte.
        CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
        std::vector<UINT> beeps;
        bool focusOnField = false;
        // -1 is no page index, so a refused case that never reads the active page fails the
        // comparison with c.page.
        int activeAfterOk = -1;
        // RunSheet returns the sheet's result: IDOK when OK closed it, 0 when it was left through
        // Cancel.
        const INT_PTR result = RunSheet(dlg, [&](HWND sheet) {
            ASSERT_TRUE(uitest::WaitForActiveWindow(sheet));
            ASSERT_TRUE(uitest::SelectSheetTab(sheet, c.page));
            const HWND field = Control(sheet, c.page, c.field);
            Retype(field, QString::fromUtf8(c.text));
            // Made only after typing, so it records just the beeps that the OK press causes.
            uitest::BeepRecorder recorder;
            uitest::PressSheetButton(sheet, PSBTN_OK);
            beeps = recorder.Beeps();
            // A refused OK leaves the sheet open; focus and the active page must be read before
            // Cancel closes it.
            if (!c.accepted) {
                focusOnField = ::GetFocus() == field;
                activeAfterOk = ActiveIndex(sheet);
                uitest::PressSheetButton(sheet, PSBTN_CANCEL);
            }
        });
        if (c.accepted) {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(beeps.empty());
            EXPECT_TRUE(m_messages.empty());
            EXPECT_EQ(dlg.m_prefs.GetParam(c.setting)->GetInt(), c.saved);
            continue;
        }
        EXPECT_EQ(result, 0);
        // Exactly one beep, recorded with the value 0xFFFFFFFF; a second beep or none fails the
        // case.
        EXPECT_EQ(beeps, std::vector<UINT> { 0xFFFFFFFFu });
        EXPECT_TRUE(focusOnField);
        EXPECT_EQ(activeAfterOk, c.page);
        // The port row with "port" has no box text: that field refuses non-numbers with the beep
        // alone.
        if (c.box)
            EXPECT_EQ(m_messages, std::vector<QString> { QStringLiteral("Error: ") + QString::fromUtf8(c.box) });
        else
            EXPECT_TRUE(m_messages.empty());
        // Nothing of a refused page reached the copy.
        EXPECT_EQ(RecordBytes(dlg.m_prefs), RecordBytes(source));
    }
}

// A port of 80 stored in the settings lies outside 1024 to 65535. It must keep the user on the
// proxy page even while the proxy is off, until a valid port is typed.
TEST_F(OptionsSheet, AStoredPortOutOfRangeHoldsTheProxyPageUntilFixedYetCancelCloses)
{
    CPreferences source;
    source.GetParam(kProxyPort)->SetInt(80);
    CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
    // Starts true, so the test fails unless the refused tab change actually ran and returned
    // false.
    bool leftWhileOff = true;
    bool leftWhenFixed = false;
    std::vector<UINT> beeps;
    const INT_PTR result = RunSheet(dlg, [&](HWND sheet) {
        ASSERT_TRUE(uitest::SelectSheetTab(sheet, kProxy));
        uitest::BeepRecorder recorder;
        // The proxy is off and its port field disabled, yet the port is checked.
        leftWhileOff = uitest::SelectSheetTab(sheet, kMisc);
        beeps = recorder.Beeps();
        // Turns the proxy on, which enables the port field so that Retype can reach it.
        uitest::Click(Control(sheet, kProxy, IDC_USE_PROXY));
        Retype(Control(sheet, kProxy, IDC_PROXY_PORT), QStringLiteral("8080"));
        // With 8080 in the range, the same tab change must now succeed.
        leftWhenFixed = uitest::SelectSheetTab(sheet, kMisc);
        uitest::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(leftWhileOff);
    EXPECT_EQ(beeps, std::vector<UINT> { 0xFFFFFFFFu });
    EXPECT_TRUE(leftWhenFixed);
    // Cancel ends the sheet, so the stored 80 survives in the source although 8080 was accepted on
    // the page.
    EXPECT_EQ(source.GetParam(kProxyPort)->GetInt(), 80);
}

// The interval is split over three scroll bars for days, hours and minutes. A page step moves a
// bar by one, the caption names only the parts that are not zero, and all three at zero are
// refused.
TEST_F(OptionsSheet, IntervalShowsDaysHoursMinutesStepsByOneAndRefusesZero)
{
    CPreferences source; // 86400 seconds
    CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
    std::vector<int> shown;
    QString captionFirst, captionLast;
    int afterPageStep = -1;
    const INT_PTR result = RunSheet(dlg, [&](HWND sheet) {
        ASSERT_TRUE(uitest::SelectSheetTab(sheet, kDefaultInterval));
        const HWND minutes = Control(sheet, kDefaultInterval, IDC_INTERVAL_MINUTES);
        const HWND hours = Control(sheet, kDefaultInterval, IDC_INTERVAL_HOURS);
        const HWND days = Control(sheet, kDefaultInterval, IDC_INTERVAL_DAYS);
        // Read in the order days, hours, minutes; the default 86400 seconds shows as 1, 0, 0.
        shown = { ::GetScrollPos(days, SB_CTL), ::GetScrollPos(hours, SB_CTL), ::GetScrollPos(minutes, SB_CTL) };
        captionFirst = ::GetWindowText(Control(sheet, kDefaultInterval, IDC_INTERVAL_CAPTION));
        // From 0, a page-down step must land on 1, not jump by a larger page.
        uitest::ScrollControl(hours, SB_PAGEDOWN);
        afterPageStep = ::GetScrollPos(hours, SB_CTL);
        // Each bar is dragged to its top value: 31 days, 23 hours, 59 minutes.
        uitest::DragThumb(days, 31);
        uitest::DragThumb(hours, 23);
        uitest::DragThumb(minutes, 59);
        captionLast = ::GetWindowText(Control(sheet, kDefaultInterval, IDC_INTERVAL_CAPTION));
        uitest::PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(shown, (std::vector<int> { 1, 0, 0 }));
    EXPECT_EQ(captionFirst, QStringLiteral("Interval between checks: 1 day"));
    EXPECT_EQ(afterPageStep, 1);
    EXPECT_EQ(captionLast, QStringLiteral("Interval between checks: 31 days, 23 hours, 59 minutes"));
    // 31*86400 + 23*3600 + 59*60 = 2678400 + 82800 + 3540 = 2764740 seconds, saved by OK.
    EXPECT_EQ(dlg.m_prefs.GetParam(kDefaultUpdateInterval)->GetInt(), 2764740);

    // All three at zero: a box, and neither OK nor a tab change leaves the page.
    CPreferencesDlg zero(&source, QStringLiteral("Preferences"));
    // This second dialog starts again from the source: the OK above changed only the first
    // dialog's copy, so the source still holds 86400.
    bool tabRefused = false;
    int activeAfterOk = -1;
    const INT_PTR zeroResult = RunSheet(zero, [&](HWND sheet) {
        ASSERT_TRUE(uitest::SelectSheetTab(sheet, kDefaultInterval));
        // Hours and minutes are already 0 from the default of 1 day, so dropping days to 0 zeroes
        // the whole interval.
        uitest::DragThumb(Control(sheet, kDefaultInterval, IDC_INTERVAL_DAYS), 0);
        // SelectSheetTab returns false when the page refuses to be left.
        tabRefused = !uitest::SelectSheetTab(sheet, kMisc);
        uitest::PressSheetButton(sheet, PSBTN_OK);
        activeAfterOk = ActiveIndex(sheet);
        uitest::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(zeroResult, 0);
    EXPECT_TRUE(tabRefused);
    EXPECT_EQ(activeAfterOk, kDefaultInterval);
    // Two boxes, one for the refused tab change and one for the refused OK.
    EXPECT_EQ(m_messages, std::vector<QString>(2, QStringLiteral("Error: Interval between check cannot be zero.")));
    // Nothing of the zero interval reached the copy; it keeps the value loaded from the source.
    EXPECT_EQ(zero.m_prefs.GetParam(kDefaultUpdateInterval)->GetInt(), 86400);
}

// Leaving a page saves it into the copy, and Cancel keeps the source untouched. OK checks and
// saves only the page that is active when it is pressed.
TEST_F(OptionsSheet, CancelAfterEveryPageKeepsTheSourceAndOkSavesOnlyTheActivePage)
{
    // A folder the log could go to: ticking logging on its page must not hold the sheet.
    TempDir logs;
    const QString logFolder = QString::fromStdString(logs.Path());
    CPreferences source;
    // A writable folder lets the logging page be left once its box is ticked.
    source.GetParam(kLogFilePath)->SetString(logFolder);
    // Set inside 1024 to 65535: an out-of-range port would keep the sheet on the proxy page and
    // stop the tour.
    source.GetParam(kProxyPort)->SetInt(8080);
    const QByteArray before = RecordBytes(source);

    // Every page visited and a box changed on it: each saved into the copy on leaving.
    CPreferencesDlg visited(&source, QStringLiteral("Preferences"));
    // One control per page, in page order, so the click lands on the page just selected; there are
    // kPageCount entries.
    const int boxes[kPageCount] = { IDC_POPUP_ALERT_ENABLE, IDC_ERROR_SOUND_ENABLE, IDC_LOG_ENABLE,
        IDC_CONNECTION_MANUAL, IDC_USE_PROXY, IDC_SHOW_TOOLBAR, IDC_USER_BROWSER, IDC_INTERVAL_DAYS, IDC_USE_EMAIL,
        IDC_AUTO_DOWNLOAD, IDC_MIN_TO_TRAY };
    const INT_PTR cancelled = RunSheet(visited, [&](HWND sheet) {
        for (int page = 0; page < kPageCount; ++page) {
            ASSERT_TRUE(uitest::SelectSheetTab(sheet, page));
            // The interval page is visited, so it still saves on leaving, but nothing on it is
            // clicked.
            if (page != kDefaultInterval)
                uitest::Click(Control(sheet, page, boxes[page]));
        }
        // Moving off the last page saves it too, so the copy holds every click before it is
        // compared.
        ASSERT_TRUE(uitest::SelectSheetTab(sheet, kUpdateAlerts));
        EXPECT_NE(RecordBytes(visited.m_prefs), before);
        uitest::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    EXPECT_EQ(cancelled, 0);
    // The copy was changed on every page, yet Cancel must leave the source byte for byte as it
    // was.
    EXPECT_EQ(RecordBytes(source), before);
    EXPECT_TRUE(m_messages.empty());

    // OK asks only the active page: a bad number typed on a page that is not active stays unsaved
    // and refuses nothing.
    CPreferencesDlg okOnly(&source, QStringLiteral("Preferences"));
    const INT_PTR ok = RunSheet(okOnly, [&](HWND sheet) {
        ASSERT_TRUE(uitest::SelectSheetTab(sheet, kMisc));
        ::SetWindowText(Control(sheet, kUpdateAlerts, IDC_POPUP_ALERT_TIMEOUT), QStringLiteral("4"));
        uitest::Click(Control(sheet, kMisc, IDC_MIN_TO_TRAY));
        uitest::PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(ok, IDOK);
    // The copy keeps its loaded value: the "4" was neither saved nor refused, because OK did not
    // ask the alert page.
    EXPECT_EQ(okOnly.m_prefs.GetParam(kPopupAlertTimeout)->GetInt(), 10);
    // False shows that the click on the active page was saved.
    EXPECT_FALSE(okOnly.m_prefs.GetParam(kMinToTray)->GetBool());
    // Values loaded from the source go through unchanged when their pages are never visited.
    EXPECT_EQ(okOnly.m_prefs.GetParam(kLogFilePath)->GetString(), logFolder);
    EXPECT_EQ(okOnly.m_prefs.GetParam(kProxyPort)->GetInt(), 8080);
}

// The sheet with every page made leaves nothing with Qt once closed, however often it is opened:
// neither a widget of its pages nor the accessibility interface Qt made for each control.
TEST_F(OptionsSheet, EveryPageOfAClosedSheetGoesWithWhatQtMadeForIt)
{
    // Two openings in a row show that the second one neither meets nor leaves anything from the
    // first.
    CPreferences source;
    for (int opening = 0; opening < 2; ++opening) {
        CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
        // Made while the sheet is still open, so that what Qt created can be counted before Cancel
        // and checked again after.
        std::unique_ptr<CQtRemains> remains;
        RunSheet(dlg, [&](HWND sheet) {
            // Every tab is shown once, so each page's controls have been on the screen before the
            // count is taken.
            for (int page = 0; page < kPageCount; ++page)
                ASSERT_TRUE(uitest::SelectSheetTab(sheet, page));
            remains = std::make_unique<CQtRemains>(sheet);
            uitest::PressSheetButton(sheet, PSBTN_CANCEL);
        });
        ASSERT_TRUE(remains);
        EXPECT_GT(remains->Interfaces(), 100u); // the controls of eleven pages
        // Checked after RunSheet has returned and the sheet is closed.
        EXPECT_EQ(remains->WidgetsLeft(), 0) << "opening " << opening;
        EXPECT_EQ(remains->InterfacesLeft(), 0) << "opening " << opening;
    }
}

// One loaded boolean and the controls that must be enabled and disabled on its page when the sheet
// first appears.
struct SEnabledCase {
    const char* setting;
    bool value;
    int page;
    std::vector<int> enabled;
    std::vector<int> disabled;
};

// Each case changes one setting from its default; the enabled states are then read without
// visiting the page.
TEST_F(OptionsSheet, FirstViewOfEveryPageShowsTheEnabledStatesOfTheLoadedValues)
{
    const SEnabledCase cases[] = {
        { kPopupAlertEnable, false, kUpdateAlerts, { IDC_POPUP_ALERT_ENABLE },
            { IDC_POPUP_ALERT_TIMEOUT, IDC_POPUP_ALERT_TIMEOUT_LABEL, IDC_POPUP_ALERT_ITEMS,
                IDC_POPUP_ALERT_ITEMS_LABEL } },
        { kAlertSoundEnable, false, kUpdateAlerts, {},
            { IDC_ALERT_SOUND_DEFAULT, IDC_ALERT_SOUND_CUSTOM, IDC_ALERT_SOUND_PATH, IDC_ALERT_SOUND_BROWSE,
                IDC_ALERT_SOUND_TEST } },
        // Sound on with the built-in sound: only the file and its Browse are off.
        { kAlertSoundDefault, true, kUpdateAlerts, { IDC_ALERT_SOUND_DEFAULT, IDC_ALERT_SOUND_TEST },
            { IDC_ALERT_SOUND_PATH, IDC_ALERT_SOUND_BROWSE } },
        { kAlertSoundDefault, false, kUpdateAlerts, { IDC_ALERT_SOUND_PATH, IDC_ALERT_SOUND_BROWSE }, {} },
        { kRunCmdEnable, false, kUpdateAlerts, {}, { IDC_RUN_CMD_TEXT } },
        { kErrorSoundDefault, false, kErrorAlerts, { IDC_ERROR_SOUND_PATH, IDC_ERROR_SOUND_BROWSE }, {} },
        { kErrorSoundEnable, false, kErrorAlerts, {},
            { IDC_ERROR_SOUND_DEFAULT, IDC_ERROR_SOUND_PATH, IDC_ERROR_SOUND_BROWSE, IDC_ERROR_SOUND_TEST } },
        { kLogEnable, false, kLogging, {}, { IDC_LOG_PATH, IDC_LOG_BROWSE } },
        { kLogEnable, true, kLogging, { IDC_LOG_PATH, IDC_LOG_BROWSE }, {} },
        { kUseProxy, false, kProxy, { IDC_USE_PROXY },
            { IDC_PROXY_SERVER, IDC_PROXY_PORT, IDC_PROXY_USE_AUTH, IDC_PROXY_USER, IDC_PROXY_PASSWORD,
                IDC_PROXY_EXCLUDE, IDC_PROXY_EXCLUDE_LABEL } },
        // Proxy on, authentication off (the default).
        { kUseProxy, true, kProxy, { IDC_PROXY_SERVER, IDC_PROXY_PORT, IDC_PROXY_USE_AUTH, IDC_PROXY_EXCLUDE },
            { IDC_PROXY_USER, IDC_PROXY_USER_LABEL, IDC_PROXY_PASSWORD, IDC_PROXY_PASSWORD_LABEL } },
        { kUseDefaultBrowser, true, kWebBrowser, { IDC_OPEN_NEW_WINDOW },
            { IDC_USER_BROWSER_PATH, IDC_USER_BROWSER_BROWSE } },
        { kUseDefaultBrowser, false, kWebBrowser, { IDC_USER_BROWSER_PATH, IDC_USER_BROWSER_BROWSE },
            { IDC_OPEN_NEW_WINDOW } },
        { kUseEMailNotification, false, kSmtpNotify, { IDC_USE_EMAIL },
            { IDC_SMTP_SERVER, IDC_EMAIL_FROM, IDC_CSV_FILE, IDC_SMTP_SERVER_LABEL, IDC_EMAIL_FROM_LABEL,
                IDC_CSV_FILE_LABEL, IDC_EMAIL_TEST, IDC_CSV_BROWSE } },
        { kAutoDownloadOnline, false, kAutomation, { IDC_BROWSER_RESET_NEW, IDC_RUN_WITH_WINDOWS },
            { IDC_AUTO_SET_DESCR, IDC_AUTO_CHECK_FRAMES } },
    };
    // A fresh source per case, so only c.setting differs from the defaults.
    for (const SEnabledCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << "=" << c.value);
        CPreferences source;
        source.GetParam(c.setting)->SetBool(c.value);
        CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
        RunSheet(dlg, [&](HWND sheet) {
            // Seen before the page's tab is ever chosen: every page was made when the sheet opened.
            for (int id : c.enabled)
                EXPECT_TRUE(::IsWindowEnabled(Control(sheet, c.page, id))) << id;
            for (int id : c.disabled)
                EXPECT_FALSE(::IsWindowEnabled(Control(sheet, c.page, id))) << id;
            // Nothing is changed here; Cancel only ends the case.
            uitest::PressSheetButton(sheet, PSBTN_CANCEL);
        });
    }
}

// Values in controls that are disabled (proxy off, automatic download off) still go back into the
// copy as they were shown, and nothing else changes.
TEST_F(OptionsSheet, DisabledFieldsAreStillSavedAsShown)
{
    CPreferences source;
    source.GetParam(kProxyServer)->SetString(QStringLiteral("proxy.example"));
    source.GetParam(kProxyUserName)->SetString(QStringLiteral("me"));
    source.GetParam(kAutoSetDescr)->SetBool(false);
    source.GetParam(kAutoDownloadOnline)->SetBool(false);
    source.GetParam(kLogFilePath)->SetString(QStringLiteral("/tmp/logs"));
    CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
    const INT_PTR result = RunSheet(dlg, [&](HWND sheet) {
        // Visiting each page makes it save on leaving, or on OK for the last one, so the disabled
        // fields pass through the save.
        for (int page : { kLogging, kProxy, kAutomation, kMisc })
            ASSERT_TRUE(uitest::SelectSheetTab(sheet, page));
        uitest::PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_prefs.GetParam(kProxyServer)->GetString(), QStringLiteral("proxy.example"));
    EXPECT_EQ(dlg.m_prefs.GetParam(kProxyUserName)->GetString(), QStringLiteral("me"));
    EXPECT_EQ(dlg.m_prefs.GetParam(kLogFilePath)->GetString(), QStringLiteral("/tmp/logs"));
    EXPECT_FALSE(dlg.m_prefs.GetParam(kAutoSetDescr)->GetBool());
    // Byte-equal blocks show that the save round trip changed no other setting either.
    EXPECT_EQ(RecordBytes(dlg.m_prefs), RecordBytes(source));
}

// A stored timeout beyond the trackbar's reach stays as stored until its bar is moved. Moved bars
// save what their labels show.
TEST_F(OptionsSheet, TimeoutsKeepAStoredValueBeyondTheTrackbarUntilItIsMoved)
{
    CPreferences source;
    // 120 seconds is more than the thumb can show; 15 seconds for receiving is a value the bar can
    // reach.
    source.GetParam(kConnectTimeout)->SetInt(120);
    source.GetParam(kRecvTimeout)->SetInt(15);
    CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
    int thumb = 0;
    QString connectLabel, recvLabel, sendLabel;
    const INT_PTR result = RunSheet(dlg, [&](HWND sheet) {
        ASSERT_TRUE(uitest::SelectSheetTab(sheet, kConnections));
        // The thumb stops at 90 while the label still says 120.
        thumb = CTrackBarCtrl(Control(sheet, kConnections, IDC_CONNECT_TIMEOUT)).GetPos();
        connectLabel = ::GetWindowText(Control(sheet, kConnections, IDC_CONNECT_TIMEOUT_LABEL));
        // One line step from the stored 15 moves receiving to 16 seconds.
        uitest::ScrollControl(Control(sheet, kConnections, IDC_RECV_TIMEOUT), TB_LINEDOWN);
        uitest::DragThumb(Control(sheet, kConnections, IDC_SEND_TIMEOUT), 60);
        recvLabel = ::GetWindowText(Control(sheet, kConnections, IDC_RECV_TIMEOUT_LABEL));
        sendLabel = ::GetWindowText(Control(sheet, kConnections, IDC_SEND_TIMEOUT_LABEL));
        // Switches to manual connection; 549 expects automatic detection of being online to be
        // off.
        uitest::Click(Control(sheet, kConnections, IDC_CONNECTION_MANUAL));
        uitest::PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(thumb, 90);
    EXPECT_EQ(connectLabel, QStringLiteral("120 sec."));
    EXPECT_EQ(recvLabel, QStringLiteral("16 sec."));
    EXPECT_EQ(sendLabel, QStringLiteral("60 sec."));
    // Untouched, the connect timeout is saved as the stored 120, not as the thumb's 90.
    EXPECT_EQ(dlg.m_prefs.GetParam(kConnectTimeout)->GetInt(), 120);
    EXPECT_EQ(dlg.m_prefs.GetParam(kRecvTimeout)->GetInt(), 16);
    EXPECT_EQ(dlg.m_prefs.GetParam(kSendTimeout)->GetInt(), 60);
    EXPECT_FALSE(dlg.m_prefs.GetParam(kAutoDetectOnline)->GetBool());
}

// Test plays the path the field holds now rather than the stored one; the built-in sound plays the
// program's own file; a custom sound with an empty path asks for nothing.
TEST_F(OptionsSheet, SoundTestPlaysWhatTheFieldSaysNow)
{
    CPreferences source;
    source.GetParam(kAlertSoundFilePath)->SetString(QStringLiteral("/stored/old.wav"));
    source.GetParam(kAlertSoundDefault)->SetBool(false);
    source.GetParam(kErrorSoundDefault)->SetBool(false);
    CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
    // Records what would have been sent to the shell, so no sound is actually played.
    uitest::ShellRequestCapture capture;
    RunSheet(dlg, [&](HWND sheet) {
        const HWND path = Control(sheet, kUpdateAlerts, IDC_ALERT_SOUND_PATH);
        Retype(path, QStringLiteral("/typed/new.wav"));
        // First request: the typed path, not /stored/old.wav.
        uitest::Click(Control(sheet, kUpdateAlerts, IDC_ALERT_SOUND_TEST));
        // Switches to the built-in sound, so the second Test plays the program's file.
        uitest::Click(Control(sheet, kUpdateAlerts, IDC_ALERT_SOUND_DEFAULT));
        uitest::Click(Control(sheet, kUpdateAlerts, IDC_ALERT_SOUND_TEST));
        // A custom sound without a path plays nothing.
        ASSERT_TRUE(uitest::SelectSheetTab(sheet, kErrorAlerts));
        // No request here: the custom error sound has no path yet.
        uitest::Click(Control(sheet, kErrorAlerts, IDC_ERROR_SOUND_TEST));
        Retype(Control(sheet, kErrorAlerts, IDC_ERROR_SOUND_PATH), QStringLiteral("/typed/error.wav"));
        uitest::Click(Control(sheet, kErrorAlerts, IDC_ERROR_SOUND_TEST));
        uitest::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    const auto requests = capture.Requests();
    // Three requests in all: two alert Tests and the second error Test.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].kind, taluvo::shell::RequestKind::PlaySound);
    EXPECT_EQ(requests[0].arguments, QStringList { QStringLiteral("/typed/new.wav") });
    // The built-in sound: the program's own file, not the typed path.
    ASSERT_EQ(requests[1].arguments.size(), 1);
    EXPECT_TRUE(requests[1].arguments[0].endsWith(QStringLiteral(".wav"))) << requests[1].arguments[0].toStdString();
    EXPECT_NE(requests[1].arguments[0], QStringLiteral("/typed/new.wav"));
    EXPECT_EQ(requests[2].arguments, QStringList { QStringLiteral("/typed/error.wav") });
}

// A pipe chosen as the sound: Test never waits on it, and its box says why nothing played.
TEST_F(OptionsSheet, SoundTestOfAPipeSaysItIsNoRegularFile)
{
    // The pipe has nothing writing to it, so anything that opened it for reading would block.
    TempDir dir;
    const QString fifo = QString::fromStdString(dir.File("alert.wav"));
    ASSERT_EQ(::mkfifo(dir.File("alert.wav").c_str(), 0600), 0);
    CPreferences source;
    source.GetParam(kAlertSoundDefault)->SetBool(false);
    source.GetParam(kAlertSoundFilePath)->SetString(fifo);
    CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
    uitest::ShellRequestCapture capture;
    std::vector<QString> boxes;
    // Answers every box at once and records its caption and text, so the test never waits on a
    // box.
    uitest::ScopedMessageBoxHook hook([&](const uitest::MessageBoxRequest& box) {
        boxes.push_back(box.caption + QStringLiteral(": ") + box.text);
        return IDOK;
    });
    RunSheet(dlg, [&](HWND sheet) {
        uitest::Click(Control(sheet, kUpdateAlerts, IDC_ALERT_SOUND_TEST));
        uitest::PressSheetButton(sheet, PSBTN_CANCEL);
    });
    // No play request was made: the file is refused before anything is sent to the shell.
    EXPECT_TRUE(capture.Requests().empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
        QStringLiteral("Sound: The sound could not be played from the file\n%1\nIt is not a regular file (a pipe, a "
                       "device or a folder): only sound files are played.\nThe program plays its sounds through the "
                       "desktop's sound service (PulseAudio or PipeWire) or the sound card (ALSA).")
            .arg(fifo));
}

// Each of the four Browse buttons opens the right picker, and what is picked lands in its field
// and is saved by OK.
TEST_F(OptionsSheet, BrowseButtonsPutThePickedPathIntoTheirFields)
{
    // The picked log folder exists: logging is on, and OK takes only a folder it can write.
    TempDir picked;
    QString pickedFolder = QString::fromStdString(picked.Path());
    CPreferences source;
    // Each setting here enables one Browse button; with the defaults, the log, browser, CSV and
    // sound pickers would be disabled.
    source.GetParam(kLogEnable)->SetBool(true);
    source.GetParam(kUseDefaultBrowser)->SetBool(false);
    source.GetParam(kUseEMailNotification)->SetBool(true);
    source.GetParam(kAlertSoundDefault)->SetBool(false);
    std::vector<uitest::FileDialogRequest> asked;
    // Answers by kind: a folder request gets the real folder, a request with no extension gets a
    // program path, any other gets /picked/file plus that extension, such as /picked/file.wav or
    // /picked/file.csv.
    uitest::ScopedFileDialogHook files([&](const uitest::FileDialogRequest& request) {
        asked.push_back(request);
        if (request.kind == uitest::FileDialogRequest::Kind::Folder)
            return pickedFolder;
        if (request.defaultExtension.isEmpty())
            return QStringLiteral("/picked/My Browser/browser");
        return QStringLiteral("/picked/file.") + request.defaultExtension;
    });
    CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
    const INT_PTR result = RunSheet(dlg, [&](HWND sheet) {
        // Visited in page order; each click opens exactly one picker, giving the four requests
        // checked below.
        const std::pair<int, int> buttons[] = { { kUpdateAlerts, IDC_ALERT_SOUND_BROWSE }, { kLogging, IDC_LOG_BROWSE },
            { kWebBrowser, IDC_USER_BROWSER_BROWSE }, { kSmtpNotify, IDC_CSV_BROWSE } };
        for (const auto& [page, button] : buttons) {
            ASSERT_TRUE(uitest::SelectSheetTab(sheet, page));
            uitest::Click(Control(sheet, page, button));
        }
        uitest::PressSheetButton(sheet, PSBTN_OK);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_EQ(asked.size(), 4u);
    // The filters are compared exactly as the picker receives them, patterns included.
    EXPECT_EQ(asked[0].nameFilters,
        (QStringList { QStringLiteral("WAV files (*.wav) (*.wav)"), QStringLiteral("All Files (*.*) (*)") }));
    EXPECT_EQ(asked[1].kind, uitest::FileDialogRequest::Kind::Folder);
    EXPECT_EQ(asked[1].title, QStringLiteral("Please select LOG file path:"));
    // Programs have no extension: the browser's picker lists every file and adds none.
    EXPECT_EQ(asked[2].nameFilters,
        (QStringList { QStringLiteral("Executable files (*)"), QStringLiteral("All Files (*.*) (*)") }));
    EXPECT_TRUE(asked[2].defaultExtension.isEmpty());
    EXPECT_EQ(asked[3].defaultExtension, QStringLiteral("csv"));
    EXPECT_EQ(dlg.m_prefs.GetParam(kAlertSoundFilePath)->GetString(), QStringLiteral("/picked/file.wav"));
    // The real temporary folder is what makes OK accept logging being on.
    EXPECT_EQ(dlg.m_prefs.GetParam(kLogFilePath)->GetString(), pickedFolder);
    EXPECT_EQ(dlg.m_prefs.GetParam(kUserBrowserPath)->GetString(), QStringLiteral("/picked/My Browser/browser"));
    EXPECT_EQ(dlg.m_prefs.GetParam(kCSVFile)->GetString(), QStringLiteral("/picked/file.csv"));
}

// The e-mail Test dialog is filled from what is typed on the page, not from the stored settings,
// and changes made in that dialog never come back to the page.
TEST_F(OptionsSheet, SmtpTestShowsTheValuesTypedOnThePageAndBringsNothingBack)
{
    CPreferences source;
    source.GetParam(kUseEMailNotification)->SetBool(true);
    source.GetParam(kSmtpServer)->SetString(QStringLiteral("stored.example"));
    CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
    std::vector<QString> fields;
    QString serverAfter;
    // The second lambda receives the dialog that the Test button opens, together with its resource
    // id.
    RunSheet(
        dlg,
        [&](HWND sheet) {
            ASSERT_TRUE(uitest::SelectSheetTab(sheet, kSmtpNotify));
            Retype(Control(sheet, kSmtpNotify, IDC_SMTP_SERVER), QStringLiteral("typed.example"));
            Retype(Control(sheet, kSmtpNotify, IDC_EMAIL_FROM), QStringLiteral("me@typed.example"));
            uitest::Click(Control(sheet, kSmtpNotify, IDC_EMAIL_TEST));
            serverAfter = ::GetWindowText(Control(sheet, kSmtpNotify, IDC_SMTP_SERVER));
            uitest::PressSheetButton(sheet, PSBTN_CANCEL);
        },
        [&](HWND test, WORD id) {
            EXPECT_EQ(id, IDD_EMAIL_TEST);
            for (int field : { IDC_TEST_SMTP_SERVER, IDC_TEST_FROM_NAME, IDC_TEST_FROM_ADDRESS, IDC_TEST_TO_NAME,
                     IDC_TEST_TO_ADDRESS, IDC_TEST_SUBJECT, IDC_TEST_MESSAGE })
                fields.push_back(::GetDlgItemText(test, field));
            ::SetDlgItemText(test, IDC_TEST_SMTP_SERVER, QStringLiteral("changed.example"));
            ::SendMessage(test, WM_COMMAND, IDOK, 0);
        });
    // The sender's address is also used as the recipient; both names are the program's name.
    EXPECT_EQ(fields,
        (std::vector<QString> { QStringLiteral("typed.example"), QStringLiteral("Taluvo"),
            QStringLiteral("me@typed.example"), QStringLiteral("Taluvo"), QStringLiteral("me@typed.example"),
            QStringLiteral("This is a test message from Taluvo"), QStringLiteral("Simple text") }));
    // The page still shows what was typed before Test, not changed.example.
    EXPECT_EQ(serverAfter, QStringLiteral("typed.example"));
    // Cancel closed the sheet, so the stored server is still in the source.
    EXPECT_EQ(source.GetParam(kSmtpServer)->GetString(), QStringLiteral("stored.example"));
}

// The log folder picker opens in the folder the field names, else in the user's home; never at the
// root of the file system.
TEST_F(OptionsSheet, TheLogFolderPickerStartsAtTheFieldsFolderElseAtHome)
{
    // Each case pairs what the log field shows with the folder the picker must open in.
    TempDir dir;
    const QString logs = QString::fromStdString(dir.Path()) + QStringLiteral("/logs");
    QDir().mkpath(logs);
    const QString home = taluvo::UserHomeFolder();
    ASSERT_FALSE(home.isEmpty());
    const std::pair<QString, QString> cases[] = { { logs, logs }, { logs + QStringLiteral("/"), logs },
        { QStringLiteral("/no/such/folder"), home }, { QString(), home } };
    for (const auto& c : cases) {
        // Named references, not a structured binding: the sheet's lambda captures the field.
        const QString& field = c.first;
        const QString& start = c.second;

        SCOPED_TRACE(field.toStdString());
        CPreferences source;
        source.GetParam(kLogEnable)->SetBool(true);

        // A different stored path shows that only what the field shows at the moment counts.
        source.GetParam(kLogFilePath)->SetString(QStringLiteral("/stored/elsewhere"));
        std::vector<uitest::FileDialogRequest> asked;
        uitest::ScopedFileDialogHook files([&](const uitest::FileDialogRequest& request) {
            asked.push_back(request);
            // Nothing picked, so the field stays as it was.
            return QString();
        });
        CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
        RunSheet(dlg, [&](HWND sheet) {
            ASSERT_TRUE(uitest::SelectSheetTab(sheet, kLogging));
            // What the field shows now counts, typed or stored.
            Retype(Control(sheet, kLogging, IDC_LOG_PATH), field);
            uitest::Click(Control(sheet, kLogging, IDC_LOG_BROWSE));
            uitest::PressSheetButton(sheet, PSBTN_CANCEL);
        });
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Please select LOG file path:"));
        // cleanPath removes a trailing slash, so "logs/" and "logs" compare equal.
        EXPECT_EQ(QDir::cleanPath(asked[0].folder), QDir::cleanPath(start));
    }
}

// Recipients the alerts cannot use are named where the user can act: by Test, before anything is
// tried, and on OK, which then offers to go back to the page (No) or keep the settings (Yes).
TEST_F(OptionsSheet, RecipientsThatReachNobodyAreNamedByTestAndOnOk)
{
    TempDir dir;
    const QString csv = QString::fromStdString(dir.File("recipients.csv"));
    WriteFile(csv.toStdString(), "ann@example.com\nbob@example.com, Bob\ncarl@example.com;Carl\n");
    CPreferences source;
    source.GetParam(kUseEMailNotification)->SetBool(true);
    source.GetParam(kSmtpServer)->SetString(QStringLiteral("127.0.0.1"));
    source.GetParam(kEMailFromAddr)->SetString(QStringLiteral("me@example.org"));
    source.GetParam(kCSVFile)->SetString(csv);
    CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));

    std::vector<QString> boxes;
    // The first OK gets No back from its box; 766 turns it to Yes before the second OK.
    int answer = IDNO;
    uitest::ScopedMessageBoxHook hook([&](const uitest::MessageBoxRequest& box) {
        boxes.push_back(box.caption + QStringLiteral(": ") + box.text);
        return answer;
    });
    QString output;
    bool openAfterCancel = false;
    bool backOnTheMailPage = false;
    const INT_PTR result = RunSheet(
        dlg,
        [&](HWND sheet) {
            ASSERT_TRUE(uitest::SelectSheetTab(sheet, kSmtpNotify));
            // Opens the test dialog; the second lambda reads its output and cancels it.
            uitest::Click(Control(sheet, kSmtpNotify, IDC_EMAIL_TEST));
            // OK is pressed from another page, yet the recipients are still checked and No returns
            // to the mail page.
            ASSERT_TRUE(uitest::SelectSheetTab(sheet, kLogging));
            uitest::PressSheetButton(sheet, PSBTN_OK);
            // Still open after No: the sheet waits to be corrected.
            openAfterCancel = IsWindow(sheet) && IsWindowVisible(sheet);
            // The mail page is the parent of its own controls, so comparing it with the current
            // page shows where No left the user.
            backOnTheMailPage = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0))
                == GetParent(Control(sheet, kSmtpNotify, IDC_USE_EMAIL));
            answer = IDYES;
            uitest::PressSheetButton(sheet, PSBTN_OK);
        },
        [&](HWND test, WORD id) {
            EXPECT_EQ(id, IDD_EMAIL_TEST);
            output = ::GetDlgItemText(test, IDC_TEST_OUTPUT);
            ::SendMessage(test, WM_COMMAND, IDCANCEL, 0);
        });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(openAfterCancel) << "No in the box keeps the sheet open";
    EXPECT_TRUE(backOnTheMailPage) << "on the page that names the file";

    const QString named = QStringLiteral("The recipients file \"%1\" has lines without a usable recipient; change "
                                         "alerts go to the one recipient it gives.")
                              .arg(csv);
    const QString line1 = QStringLiteral("Line 1: \"ann@example.com\" (no name after the address)");
    const QString line2 = QStringLiteral("Line 2: \"bob@example.com, Bob\" (separated by commas, not by a semicolon)");
    EXPECT_TRUE(output.startsWith(named)) << output.toStdString();
    EXPECT_TRUE(output.contains(line1) && output.contains(line2)) << output.toStdString();
    // One box per OK press; the Test button reports in its dialog's output, not in a box.
    ASSERT_EQ(boxes.size(), 2u);
    for (const QString& box : boxes) {
        EXPECT_TRUE(box.startsWith(QStringLiteral("E-mail notification: ") + named)) << box.toStdString();
        EXPECT_TRUE(box.contains(line1) && box.contains(line2)) << box.toStdString();
        EXPECT_TRUE(box.endsWith(QStringLiteral("Keep these settings? No goes back to the page.")));
    }
    // Yes kept the settings, including the recipients file with its unusable lines.
    EXPECT_EQ(dlg.m_prefs.GetParam(kCSVFile)->GetString(), csv);
}

// A usable file, or e-mail notification off, asks nothing on OK.
TEST_F(OptionsSheet, UsableRecipientsOrNoMailAskNothingOnOk)
{
    // The file has one line, with an address and then a name after a semicolon, which the previous
    // test shows to be usable.
    TempDir dir;
    const QString good = QString::fromStdString(dir.File("good.csv"));
    WriteFile(good.toStdString(), "ann@example.com;Ann\n");
    // Mail on with the good file, then mail off with a file that does not exist: neither OK may
    // ask anything.
    for (const auto& [mail, csv] : { std::pair { true, good }, std::pair { false, QStringLiteral("/no/such.csv") } }) {
        m_messages.clear();
        CPreferences source;
        source.GetParam(kUseEMailNotification)->SetBool(mail);
        source.GetParam(kCSVFile)->SetString(csv);
        CPreferencesDlg dlg(&source, QStringLiteral("Preferences"));
        const INT_PTR result = RunSheet(dlg, [&](HWND sheet) {
            ASSERT_TRUE(uitest::SelectSheetTab(sheet, kSmtpNotify));
            uitest::PressSheetButton(sheet, PSBTN_OK);
        });
        EXPECT_EQ(result, IDOK);
        // gtest evaluates the streamed message only on failure, so front() is read only when
        // m_messages is not empty.
        EXPECT_TRUE(m_messages.empty()) << m_messages.front().toStdString();
    }
}

} // namespace
} // namespace taluvo::test

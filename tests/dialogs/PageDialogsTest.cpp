// The page address, page modify and content-selection dialogs run modally on the offscreen
// platform, driven through the dialog hook as a user would, their downloads served by a loopback
// page server.
#include "dialogs/PageAddDlg.h"
#include "dialogs/PageModifyDlg.h"
#include "dialogs/SearchContentDlg.h"

#include "core/Globals.h"
#include "core/InternetHandle.h"
#include "core/InternetUtils.h"
#include "core/prefs/Preferences.h"
#include "engine/CheckState.h"
#include "engine/HttpTexts.h"
#include "platform/base/TextCodec.h"
#include "platform/ui/Clipboard.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Menu.h"
#include "platform/ui/RichEdit.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/TestHooks.h"
#include "res/resource.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdio>

using namespace taluvo::test;
using taluvo::ui::test::Click;
using taluvo::ui::test::ScopedDialogHook;
using taluvo::ui::test::ScopedMessageBoxHook;
using taluvo::ui::test::ScrollControl;
using taluvo::ui::test::TypeText;

namespace {

// Every character is ASCII, so an index found by indexOf in this string is also the byte offset in
// the fixture file written from it; the checks with PythonCrc32 depend on that.
const QString kPrices
    = QStringLiteral("<html>\n<p>Prices</p>\n<ul><li>tea 3</li><li>milk 2</li></ul>\n<p>End of list</p>\n</html>\n");

// A page in Latin-1 by its header, and one in windows-1252 by its meta tag with a byte that charset
// leaves unassigned (0x81).
const QByteArray kLatin1Page("<html><h1>Gr\xFC\xDF"
                             "e aus K\xF6ln</h1>watched part<hr>Ende: sch\xF6n</html>\n");
// Served with a plain text/html header (see SetUpTestSuite), so only the meta tag names its
// charset.
const QByteArray kMeta1252Page("<html><head><meta charset=\"windows-1252\"><title>Caf\xE9 Z\xFCrich</title></head>"
                               "<body>\x93quoted\x94 \x81</body></html>");

// The body travels hex-encoded in the route's JSON, so bytes that are not valid UTF-8 reach the
// server unchanged; the Content-Type header goes out as given.
QJsonObject BytesPage(const QByteArray& body, const QString& contentType)
{
    QJsonObject route { { QStringLiteral("body_hex"), QString::fromLatin1(body.toHex()) } };
    route[QStringLiteral("headers")] = QJsonObject { { QStringLiteral("Content-Type"), contentType } };
    return route;
}

// The dialog hooks run inside the dialog's modal loop on this thread, so Qt events are pumped on
// each poll for progress and completion to reach the dialog. Returns false if the condition is
// still unmet after 30 seconds.
bool Serve(const std::function<bool()>& condition)
{
    return WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        std::chrono::seconds(30));
}

class PageDialogs : public ::testing::Test {
protected:
    // One UI application, one resource registration and one page server are shared by every test
    // in the suite; the routes never change after this point.
    static void SetUpTestSuite()
    {
        EnsureUiApplication();
        taluvo::res::RegisterResources();
        s_dir = new TempDir;
        s_server = new PageServer(*s_dir, "pages");
        // Route options are read by PageServer; the "/slow" route sets "hang", and the cancel
        // tests expect it to stay connected without finishing the body.
        QJsonObject slow;
        slow[QStringLiteral("hang")] = true;
        // "/missing" has no route, and the refusal test expects it to come back as a 404.
        s_server->SetRoutes({
            { QStringLiteral("/title"),
                Page(QStringLiteral("<HTML><HEAD><TITLE>  Big News \t</TITLE></HEAD>"
                                    "<BODY>Start here: the news. Stop.</BODY></HTML>")) },
            { QStringLiteral("/frames"),
                Page(QStringLiteral("<html><title>Frames</title><FRAMESET cols=\"50%,50%\">"
                                    "</FRAMESET></html>")) },
            { QStringLiteral("/empty"), Page(QString()) },
            { QStringLiteral("/slow"), slow },
            { QStringLiteral("/prices"), Page(kPrices) },
            { QStringLiteral("/latin1"), BytesPage(kLatin1Page, QStringLiteral("text/html; charset=iso-8859-1")) },
            { QStringLiteral("/meta1252"), BytesPage(kMeta1252Page, QStringLiteral("text/html")) },
            { QStringLiteral("/dripping"),
                QJsonObject { { QStringLiteral("drip"), 0.05 }, { QStringLiteral("drip_bytes"), 30 } } },
            { QStringLiteral("/gone"), Page(QStringLiteral("<html>This page was removed.</html>"), 410) },
            { QStringLiteral("/broken"), Page(QStringLiteral("<html>Internal error</html>"), 500) },
        });
    }
    static void TearDownTestSuite()
    {
        // The server is deleted before the temporary directory it was built on.
        delete s_server;
        delete s_dir;
    }

    // Each test starts from a fresh asynchronous internet handle and fixed preferences, because
    // several tests switch offline mode or automatic download and leave them changed.
    void SetUp() override
    {
        g_hInternet = InternetOpen(u"Taluvo", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
        // The updater's callback is installed on the handle; the downloads the dialogs start
        // report through it.
        InternetSetStatusCallback(g_hInternet.Get(), &CUpdater::WinInetCallback);
        g_prefs.GetParam(kWorkOffline)->SetBool(false);
        g_prefs.GetParam(kAutoDownloadOnline)->SetBool(true);
        g_prefs.GetParam(kAutoSetDescr)->SetBool(true);
        g_prefs.GetParam(kAutoCheckFrames)->SetBool(true);
        g_prefs.GetParam(kReportEmptyPages)->SetBool(true);
        // Each message box is recorded as "caption: text" and answered with IDOK at once, so a
        // modal box never blocks a test. Tests compare these strings exactly.
        m_boxes = std::make_unique<ScopedMessageBoxHook>([this](const taluvo::ui::test::MessageBoxRequest& r) {
            m_messages.push_back(r.caption + QStringLiteral(": ") + r.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The hook goes first so that no box raised during shutdown writes into m_messages. The
        // handle is then closed, and the test waits for running requests and for the workers. The
        // EXPECT fails a test that leaves a worker alive after 10 seconds.
        m_boxes.reset();
        g_hInternet.Close();
        taluvo::inet::WaitForRunningRequests(5000);
        EXPECT_TRUE(CWorkerThread::WaitForAllWorkers(10000));
    }

    // Full address of a route on the loopback server, including its port.
    static QString Url(const char* path) { return s_server->Url(QString::fromLatin1(path)); }

    static inline TempDir* s_dir = nullptr;
    static inline PageServer* s_server = nullptr;
    // Collects the boxes of every dialog in one test; tests that loop over cases clear it at the
    // start of each case.
    std::vector<QString> m_messages;
    std::unique_ptr<ScopedMessageBoxHook> m_boxes;
};

// What the address dialog showed and ended with, for an address typed and OK pressed once.
struct AddressRun {
    // DoModal's return value: IDOK, or IDCANCEL when the hook cancels.
    INT_PTR result = 0;
    // Declared for the progress text after the first OK; RunAddressDialog does not fill it.
    QString progressAfterFirstOk;
    QString url;
    QString descr;
};

// Opens the add dialog in add-page mode on ctx. The hook types the address and presses OK once.
// With no afterFirstOk the run relies on that OK closing the dialog; otherwise afterFirstOk drives
// the dialog from that point on.
AddressRun RunAddressDialog(SPageCtx& ctx, const QString& typed, const std::function<void(HWND)>& afterFirstOk = {})
{
    AddressRun run;
    CPageAddDlg dlg;
    dlg.m_pPageCtx = &ctx;
    // The hook fires for each dialog that opens; only the add dialog is acted on, and message
    // boxes are answered by the fixture's hook.
    ScopedDialogHook hook([&](HWND d, WORD id) {
        if (id != IDD_PAGE_ADD)
            return;
        ::SetDlgItemText(d, IDC_PAGE_URL, typed);
        Click(::GetDlgItem(d, IDOK));
        if (afterFirstOk)
            afterFirstOk(d);
    });
    // Returns only once the dialog has ended, so the URL and description read next are the
    // dialog's final values.
    run.result = dlg.DoModal(nullptr, CPageAddDlg::modeAddPage);
    run.url = dlg.m_strUrl;
    run.descr = dlg.m_strDescr;
    return run;
}

// The typed address has an upper-case scheme and blanks around it, and the title has blanks and a
// tab around it, so the expectations below check that both come back trimmed and that the scheme
// comes back in lower case.
TEST_F(PageDialogs, TestDownloadTakesTheTitleWarnsOfFramesAndStoresItsCheckInTheContext)
{
    SPageCtx ctx;
    ctx.Reset();
    // A title in capitals with blanks around it; the typed address keeps its port.
    const QString typed = QStringLiteral("  HTTP://127.0.0.1:%1/title ").arg(s_server->Port());
    AddressRun run = RunAddressDialog(ctx, typed);
    EXPECT_EQ(run.result, IDOK);
    // The scheme comes back in lower case and the blanks are gone, while the port is kept, so the
    // result equals the server's own URL for the route.
    EXPECT_EQ(run.url, Url("/title"));
    EXPECT_EQ(run.descr, QStringLiteral("Big News"));
    EXPECT_EQ(ctx.m_dwHttpStatusCode, 200u);
    EXPECT_EQ(ctx.m_iStatus, statusOrdinary);
    // A successful download stores a checksum and a check time in the context.
    EXPECT_NE(ctx.m_dwCheckSum, kNoChecksum);
    EXPECT_NE(ctx.m_tLastChecked, kNoTime);
    // The expectation message states the rule: the context must not keep a pointer to the worker
    // that deleted itself.
    EXPECT_EQ(ctx.m_pUpdater, nullptr) << "the worker deletes itself; the context must forget it";
    EXPECT_TRUE(m_messages.empty());

    SPageCtx frames;
    frames.Reset();
    run = RunAddressDialog(frames, Url("/frames"));
    EXPECT_EQ(run.result, IDOK);
    // The frameset page still ends with IDOK but raises exactly one box, and its text is matched
    // by its start.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_TRUE(m_messages[0].startsWith(QStringLiteral("Warining: The web page you have specified contains a "
                                                        "\"Frameset\" HTML tag")))
        << m_messages[0].toStdString();

    // An empty body is a page without a title: the description comes back empty.
    SPageCtx empty;
    empty.Reset();
    // "/empty" serves an empty body with the default status.
    run = RunAddressDialog(empty, Url("/empty"));
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.descr, QString());
}

// A refusal (404, 410, 500) is shown by its status text and makes the test download an error; a
// second OK accepts the address untested.
TEST_F(PageDialogs, AMissingPageShowsItsStatusAndASecondOkAcceptsTheAddress)
{
    // Each refusal is paired with the status the test expects the dialog to report; "/missing" has
    // no route at all.
    for (const auto& [path, code] :
        { std::pair { "/missing", 404 }, std::pair { "/gone", 410 }, std::pair { "/broken", 500 } }) {
        SCOPED_TRACE(path);
        SPageCtx ctx;
        ctx.Reset();
        QString shown;
        // After the first OK the download runs. The hook waits for OK to be enabled again, reads
        // the status text, then presses OK a second time to accept the address.
        const AddressRun run = RunAddressDialog(ctx, Url(path), [&](HWND d) {
            ASSERT_TRUE(Serve([&] { return ::IsWindowEnabled(::GetDlgItem(d, IDOK)); }));
            shown = ::GetDlgItemText(d, IDC_PAGE_PROGRESS);
            Click(::GetDlgItem(d, IDOK));
        });
        EXPECT_EQ(shown, GetHttpStatusText(static_cast<DWORD>(code)));
        EXPECT_EQ(run.result, IDOK);
        // With no title downloaded, the description falls back to the address itself.
        EXPECT_EQ(run.descr, Url(path));
        EXPECT_EQ(ctx.m_dwHttpStatusCode, static_cast<DWORD>(code));
        EXPECT_EQ(ctx.m_iStatus, statusError);
        // An HTTP refusal is recorded as an HTTP status with an error state, not as an internet
        // error code.
        EXPECT_EQ(ctx.m_dwErrorCode, 0u);
        EXPECT_FALSE(HoldsGoodDownload(ctx));
    }
}

TEST_F(PageDialogs, CancelDuringASlowPageWaitsForTheWorkerAndEndsWithTheCancelError)
{
    SPageCtx ctx;
    ctx.Reset();
    QString terminating, ended;
    bool okDisabledWhileTesting = false;
    const AddressRun run = RunAddressDialog(ctx, Url("/slow"), [&](HWND d) {
        // Read right after the first OK, while the download to "/slow" has only begun.
        okDisabledWhileTesting = !::IsWindowEnabled(::GetDlgItem(d, IDOK));
        // "Connected." shows that the request reached the server that never finishes.
        ASSERT_TRUE(Serve([&] { return ::GetDlgItemText(d, IDC_PAGE_PROGRESS) == QStringLiteral("Connected."); }));
        // After the first Cancel the dialog shows "Terminating ..." and stays open; it closes only
        // on a second Cancel once Cancel is enabled again.
        Click(::GetDlgItem(d, IDCANCEL));
        terminating = ::GetDlgItemText(d, IDC_PAGE_PROGRESS);
        // The dialog stays open until the worker has ended.
        EXPECT_TRUE(::IsWindow(d));
        ASSERT_TRUE(Serve([&] { return ::IsWindowEnabled(::GetDlgItem(d, IDCANCEL)); }));
        ended = ::GetDlgItemText(d, IDC_PAGE_PROGRESS);
        Click(::GetDlgItem(d, IDCANCEL));
    });
    EXPECT_TRUE(okDisabledWhileTesting);
    EXPECT_EQ(terminating, QStringLiteral("Terminating ..."));
    // The same code, 1223, is expected both as the shown error text and as the context's error
    // code.
    EXPECT_EQ(ended, GetInternetErrorText(1223));
    EXPECT_EQ(ctx.m_dwErrorCode, 1223u);
    EXPECT_EQ(ctx.m_iStatus, statusError);
    EXPECT_EQ(run.result, IDCANCEL);
}

TEST_F(PageDialogs, OfflineOkClosesAtOnceWithTheAddressAsDescription)
{
    // Offline, OK does no download, so the dialog closes at once and the context keeps its reset
    // status and checksum.
    g_prefs.GetParam(kWorkOffline)->SetBool(true);
    SPageCtx ctx;
    ctx.Reset();
    const AddressRun run = RunAddressDialog(ctx, QStringLiteral("Example.COM/News"));
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.url, QStringLiteral("http://example.com/News"));
    EXPECT_EQ(run.descr, run.url);
    EXPECT_EQ(ctx.m_iStatus, statusUnknown);
    EXPECT_EQ(ctx.m_dwCheckSum, kNoChecksum);

    // An empty box is refused with the whole text of the failure, and the dialog stays open.
    bool stillOpen = false;
    SPageCtx other;
    other.Reset();
    // With an empty box the first OK raises the box checked below and leaves the dialog open; the
    // hook then cancels it.
    RunAddressDialog(other, QString(), [&](HWND d) {
        stillOpen = ::IsWindow(d) != FALSE;
        Click(::GetDlgItem(d, IDCANCEL));
    });
    EXPECT_TRUE(stillOpen);
    ASSERT_FALSE(m_messages.empty());
    EXPECT_EQ(m_messages.back(), QStringLiteral("Error: Url is empty."));
}

// Python's zlib.crc32 of bytes [first, last) of a file.
DWORD PythonCrc32(const std::string& path, qsizetype first, qsizetype last)
{
    // The file path and the two bounds go to Python as argv entries, and the script prints the
    // CRC-32 of that byte slice as one decimal line.
    const std::string command = "/usr/bin/python3 -c \"import sys,zlib;d=open(sys.argv[1],'rb').read();"
                                "print(zlib.crc32(d[int(sys.argv[2]):int(sys.argv[3])]))\" "
        + path + " " + std::to_string(first) + " " + std::to_string(last);
    // If the pipe cannot be opened, or no line is read, the result is 0.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    // stoul parses the decimal line; a CRC-32 fits in 32 bits, so the cast to DWORD keeps the
    // value.
    return read ? static_cast<DWORD>(std::stoul(line)) : 0;
}

TEST_F(PageDialogs, ContentDialogMarksTheTextsAndTakesTheChecksumOfTheCutPart)
{
    const QString& body = kPrices;
    // The page is written to a file with the same bytes the server sends, so Python can compute
    // the expected checksum on its own.
    const std::string fixture = s_dir->File("prices.html");
    WriteFile(fixture, body.toStdString());

    SPageCtx ctx;
    ctx.Reset();
    // A nonzero checksum and a statusNew status, both set by hand, so the test can see that OK
    // replaces the one and turns the other to statusOrdinary.
    ctx.m_dwCheckSum = 0x1234;
    ctx.m_iStatus = statusNew;
    CPageModifyDlg owner;
    owner.m_strUrl = Url("/prices");
    // The dialog works on ctx directly; its owner is passed to DoModal as the LPARAM.
    CSearchContentDlg dlg(&ctx);
    int startPos = -2, stopPos = -2;
    QString shown;
    ScopedDialogHook hook([&](HWND d, WORD id) {
        if (id != IDD_SEARCH_CONTENT)
            return;
        // Opening with an empty context downloads the page.
        ASSERT_TRUE(
            Serve([&] { return !dlg.IsDownloading() && ::IsWindowEnabled(::GetDlgItem(d, IDC_DOWNLOAD_PAGE)); }));
        shown = CWindow(::GetDlgItem(d, IDC_PAGE_TEXT)).GetWindowText();
        // Each radio button is clicked before its edit is typed into, so that the edit takes the
        // text.
        Click(::GetDlgItem(d, IDC_START_FROM_TEXT));
        TypeText(::GetDlgItem(d, IDC_START_TEXT), QStringLiteral("<ul>"));
        Click(::GetDlgItem(d, IDC_STOP_AT_TEXT));
        TypeText(::GetDlgItem(d, IDC_STOP_TEXT), QStringLiteral("</ul>"));
        // Start and stop positions are read before OK; they should be the indexes of the two texts
        // in the page.
        startPos = dlg.m_iStartPos;
        stopPos = dlg.m_iStopPos;
        Click(::GetDlgItem(d, IDOK));
    });
    // The owner gives the content dialog its URL through DoModal's LPARAM.
    dlg.DoModal(nullptr, reinterpret_cast<LPARAM>(&owner));
    EXPECT_EQ(shown, body);
    EXPECT_EQ(startPos, body.indexOf(QStringLiteral("<ul>")));
    EXPECT_EQ(stopPos, body.indexOf(QStringLiteral("</ul>")));
    EXPECT_EQ(ctx.m_strStartCheckMask, QStringLiteral("<ul>"));
    EXPECT_EQ(ctx.m_strStopCheckMask, QStringLiteral("</ul>"));
    // The cut part: everything after the start text up to the stop text.
    const qsizetype first = startPos + 4;
    const qsizetype last = stopPos;
    EXPECT_EQ(ctx.m_dwCheckSum, PythonCrc32(fixture, first, last));
    EXPECT_EQ(ctx.m_iStatus, statusOrdinary) << "a newly chosen part is no change of the page";
}

// Pages in their own charset: the add dialog takes a windows-1252 title as it reads; the content
// dialog shows a start text stored from the escaped bytes of a Latin-1 page as the page now reads,
// finds it, and its OK keeps the checksum the check had; a page watched whole gets the same
// checksum from the dialog's OK as from a check.
TEST_F(PageDialogs, PagesAreShownAndWatchedInTheirOwnCharset)
{
    SPageCtx added;
    added.Reset();
    const AddressRun run = RunAddressDialog(added, Url("/meta1252"));
    EXPECT_EQ(run.result, IDOK);
    EXPECT_EQ(run.descr, QStringLiteral("Caf\u00E9 Z\u00FCrich"));
    // The unassigned byte 0x81 is expected to appear as QChar 0xDC81: the byte plus 0xDC00, the
    // same escaped form used for the Latin-1 texts below.
    EXPECT_TRUE(added.m_strHtml.contains(QStringLiteral("\u201Cquoted\u201D ") + QChar(0xDC81)));

    // The whole page: the check's checksum (the address dialog's download), then the content dialog's.
    SPageCtx whole;
    whole.Reset();
    ASSERT_EQ(RunAddressDialog(whole, Url("/latin1")).result, IDOK);
    // The checksum a check stores for the page watched whole, taken from the address dialog's
    // download.
    const DWORD checked = whole.m_dwCheckSum;
    ASSERT_NE(checked, kNoChecksum);

    // The texts as the content dialog's selection stored them before: the page's bytes as escapes.
    const QString escaped = taluvo::AnsiDecode(kLatin1Page);
    // Each non-ASCII byte of the Latin-1 page appears as 0xDC00 plus the byte, for example 0xFC
    // becomes 0xDCFC.
    const QString start = QStringLiteral("Gr") + QChar(0xDCFC) + QChar(0xDCDF) + QStringLiteral("e aus K")
        + QChar(0xDCF6) + QStringLiteral("ln</h1>");
    const QString stop = QStringLiteral("Ende: sch") + QChar(0xDCF6) + QStringLiteral("n");
    ASSERT_TRUE(escaped.contains(start) && escaped.contains(stop));
    SPageCtx then;
    then.m_strHtml = escaped;
    then.m_strStartCheckMask = start;
    then.m_strStopCheckMask = stop;
    // Computes the checksum that a check would have stored for the escaped page with these texts,
    // so the loop can compare the dialog's result against it.
    TakeFirstChecksum(then);

    // The first pass stores the escaped texts with their checksum; the second watches the whole
    // page with the checksum from its check.
    for (const bool watchedWhole : { false, true }) {
        SCOPED_TRACE(watchedWhole ? "watched whole" : "start and stop texts stored from escapes");
        SPageCtx ctx;
        ctx.Reset();
        // The stored checksum is the one from a check, so an OK that recomputes it correctly
        // leaves it unchanged.
        ctx.m_dwCheckSum = watchedWhole ? checked : then.m_dwCheckSum;
        ctx.m_iStatus = statusOrdinary;
        if (!watchedWhole) {
            ctx.m_strStartCheckMask = start;
            ctx.m_strStopCheckMask = stop;
        }
        CPageModifyDlg owner;
        owner.m_strUrl = Url("/latin1");
        CSearchContentDlg dlg(&ctx);
        QString startShown, stopShown;
        BOOL found = FALSE;
        ScopedDialogHook hook([&](HWND d, WORD id) {
            if (id != IDD_SEARCH_CONTENT)
                return;
            // The hook waits for the opening download to end before reading what the edits show.
            ASSERT_TRUE(
                Serve([&] { return !dlg.IsDownloading() && ::IsWindowEnabled(::GetDlgItem(d, IDC_DOWNLOAD_PAGE)); }));
            startShown = CWindow(::GetDlgItem(d, IDC_START_TEXT)).GetWindowText();
            stopShown = CWindow(::GetDlgItem(d, IDC_STOP_TEXT)).GetWindowText();
            found = dlg.m_bStartFound;
            Click(::GetDlgItem(d, IDOK));
        });
        dlg.DoModal(nullptr, reinterpret_cast<LPARAM>(&owner));
        EXPECT_EQ(ctx.m_iStatus, statusOrdinary);
        if (watchedWhole) {
            EXPECT_EQ(ctx.m_dwCheckSum, checked);
            continue;
        }
        // The escaped texts are shown in the page's own charset, so the edits hold the decoded
        // characters.
        EXPECT_EQ(startShown, QStringLiteral("Gr\u00FC\u00DFe aus K\u00F6ln</h1>"));
        EXPECT_EQ(stopShown, QStringLiteral("Ende: sch\u00F6n"));
        EXPECT_TRUE(found);
        // The watched part is ASCII: its checksum is the one stored before.
        EXPECT_EQ(ctx.m_dwCheckSum, then.m_dwCheckSum);
    }
}

// Each case stores an interval in seconds, reads back the day, hour and minute scroll bars and the
// caption, applies the listed moves to the minutes bar, and presses OK.
TEST_F(PageDialogs, IntervalBarsOpenSplitAndComeBackInWholeMinutes)
{
    struct Case {
        DWORD stored;
        int days, hours, minutes;
        std::vector<WORD> moves; // on the minutes bar
        DWORD back;
        bool refused;
    };
    // 90061 = 86400 + 3600 + 60 + 1, so the bars read 1 day, 1 hour and 1 minute, and OK returns
    // 90060. 3540 is 59 minutes: a page move left brings it to 58, which is 3480. 60 is 1 minute,
    // and one line left brings it to 0, which is refused.
    const Case cases[] = {
        { 90061, 1, 1, 1, {}, 90060, false }, // one second below a minute is dropped
        { 3600, 0, 1, 0, {}, 3600, false },
        { 3540, 0, 0, 59, { SB_LINERIGHT }, 3540, false }, // at the end of the range it stays
        { 3540, 0, 0, 59, { SB_PAGELEFT }, 3480, false }, // the page area moves by one
        { 60, 0, 0, 1, { SB_LINELEFT }, 0, true }, // all zero is refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        m_messages.clear();
        CPageModifyDlg dlg;
        dlg.m_strUrl = QStringLiteral("http://example.com/");
        dlg.m_nInterval = c.stored;
        int days = -1, hours = -1, minutes = -1;
        QString label,
            expectedLabel = QStringLiteral("Interval between checks: ") + FormatInterval(c.days, c.hours, c.minutes);
        bool openAfterOk = false;
        // The dialog id is ignored here because the modify dialog is the only dialog run. OK on a
        // zero interval raises a box and leaves the dialog open, so the hook then cancels.
        ScopedDialogHook hook([&](HWND d, WORD) {
            days = CScrollBar(::GetDlgItem(d, IDC_INTERVAL_DAYS)).GetScrollPos();
            hours = CScrollBar(::GetDlgItem(d, IDC_INTERVAL_HOURS)).GetScrollPos();
            minutes = CScrollBar(::GetDlgItem(d, IDC_INTERVAL_MINUTES)).GetScrollPos();
            label = ::GetDlgItemText(d, IDC_INTERVAL_CAPTION);
            for (WORD move : c.moves)
                ScrollControl(::GetDlgItem(d, IDC_INTERVAL_MINUTES), move);
            Click(::GetDlgItem(d, IDOK));
            // The dialog counts as refused only if it is still a window and a box has been
            // recorded.
            openAfterOk = ::IsWindow(d) && !m_messages.empty();
            if (openAfterOk)
                Click(::GetDlgItem(d, IDCANCEL));
        });
        const INT_PTR result = dlg.DoModal(nullptr, 0);
        EXPECT_EQ(days, c.days);
        EXPECT_EQ(hours, c.hours);
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_EQ(label, expectedLabel);
        if (c.refused) {
            EXPECT_TRUE(openAfterOk);
            EXPECT_EQ(result, IDCANCEL);
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0], QStringLiteral("Error: Interval between check cannot be zero."));
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(dlg.m_nInterval, c.back);
        }
    }
}

// Runs the content dialog on the context; the hook acts once the first download (if any) ended.
INT_PTR RunContentDialog(SPageCtx& ctx, const QString& url, const std::function<void(HWND, CSearchContentDlg&)>& act)
{
    // The owner dialog only carries the URL; it is never shown.
    CPageModifyDlg owner;
    owner.m_strUrl = url;
    CSearchContentDlg dlg(&ctx);
    ScopedDialogHook hook([&](HWND d, WORD id) {
        if (id == IDD_SEARCH_CONTENT)
            act(d, dlg);
    });
    // The owner's address goes through DoModal's LPARAM. The hook runs as the dialog opens, so
    // whether it must wait for an opening download is up to each caller.
    return dlg.DoModal(nullptr, reinterpret_cast<LPARAM>(&owner));
}

TEST_F(PageDialogs, ContentDialogOkDuringADownloadAppliesTheTextsToWhatItBrought)
{
    // Offline: no download at opening; the one the user starts is still running at OK.
    g_prefs.GetParam(kWorkOffline)->SetBool(true);
    // Offline, so the context keeps this nonzero checksum on opening and no download starts.
    SPageCtx ctx;
    ctx.Reset();
    ctx.m_dwCheckSum = 0xABCD;
    ctx.m_iStatus = statusOrdinary;
    bool waitedWithOkDisabled = false;
    // "/dripping" sends its body over time; the test expects that body to be 30 'x' characters.
    const INT_PTR result = RunContentDialog(ctx, Url("/dripping"), [&](HWND d, CSearchContentDlg& dlg) {
        EXPECT_TRUE(CWindow(::GetDlgItem(d, IDC_PAGE_TEXT)).GetWindowText().isEmpty());
        // The download is started by hand. OK is pressed while it is still running; the dialog
        // then stays open with OK disabled until the body has arrived.
        Click(::GetDlgItem(d, IDC_DOWNLOAD_PAGE));
        ASSERT_TRUE(dlg.IsDownloading());
        Click(::GetDlgItem(d, IDOK));
        waitedWithOkDisabled = ::IsWindow(d) && !::IsWindowEnabled(::GetDlgItem(d, IDOK));
    });
    EXPECT_TRUE(waitedWithOkDisabled);
    EXPECT_EQ(result, IDOK);
    // The text the download brought replaces the context's page before OK applies the start and
    // stop texts.
    EXPECT_EQ(ctx.m_strHtml, QString(30, u'x'));
    // Both texts empty: the whole page is watched.
    const std::string fixture = s_dir->File("dripped.txt");
    WriteFile(fixture, std::string(30, 'x'));
    // Both texts are empty, so the checksum covers all 30 bytes, which the file lets Python
    // compute independently.
    EXPECT_EQ(ctx.m_dwCheckSum, PythonCrc32(fixture, 0, 30));
    EXPECT_EQ(ctx.m_iStatus, statusOrdinary);
}

TEST_F(PageDialogs, ContentDialogCancelDuringADownloadClosesOnceTheWorkerEnded)
{
    SPageCtx ctx;
    ctx.Reset();
    QString terminating;
    bool buttonsDisabled = false;
    // Online with an empty context, the dialog starts downloading "/slow" as it opens, and that
    // download never finishes.
    const INT_PTR result = RunContentDialog(ctx, Url("/slow"), [&](HWND d, CSearchContentDlg& dlg) {
        ASSERT_TRUE(dlg.IsDownloading()); // opening online with an empty context downloads
        // After Cancel the dialog shows "Terminating ..." and disables all three buttons until the
        // worker has ended; it then closes with IDCANCEL.
        Click(::GetDlgItem(d, IDCANCEL));
        terminating = ::GetDlgItemText(d, IDC_PAGE_PROGRESS);
        buttonsDisabled = !::IsWindowEnabled(::GetDlgItem(d, IDOK)) && !::IsWindowEnabled(::GetDlgItem(d, IDCANCEL))
            && !::IsWindowEnabled(::GetDlgItem(d, IDC_DOWNLOAD_PAGE));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(terminating, QStringLiteral("Terminating ..."));
    EXPECT_TRUE(buttonsDisabled);
    // The cancel leaves error code 1223 in the context, as the address dialog's cancel does.
    EXPECT_EQ(ctx.m_dwErrorCode, 1223u);
}

TEST_F(PageDialogs, ContentDialogTakesTextsFromTheSelectionAndAnEmptiedEditFlipsItsRadio)
{
    SPageCtx ctx;
    ctx.Reset();
    // The page is set in the context by hand, so the dialog shows it at once and the hook can act
    // without waiting.
    ctx.m_strHtml = kPrices; // shown at once, nothing downloaded
    std::vector<QStringList> menus;
    UINT choice = 0;
    // Each popup menu is recorded item by item, with " (grey)" added to disabled items; the hook
    // then returns the current value of choice as the command picked.
    taluvo::ui::test::ScopedPopupMenuHook menusHook([&](HMENU menu, HWND, POINT) {
        QStringList items;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            items << GetMenuString(menu, static_cast<UINT>(i), MF_BYPOSITION)
                    + QString::fromUtf16((state & MF_GRAYED) ? u" (grey)" : u"");
        }
        menus.push_back(items);
        return choice;
    });
    bool startRadioBack = false, startEditDisabled = false;
    int startAfterSelection = -2, stopAfterSelection = -2;
    RunContentDialog(ctx, Url("/prices"), [&](HWND d, CSearchContentDlg& dlg) {
        CWindow text(::GetDlgItem(d, IDC_PAGE_TEXT));
        // First menu, with no selection: it should hold only the greyed "Selection is empty", and
        // choice 0 picks nothing.
        text.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(text.m_hWnd), MAKELPARAM(10, 10));
        const int li = static_cast<int>(kPrices.indexOf(QStringLiteral("<li>")));
        // Selects the four characters of the first "<li>" in the rich edit; choice 2 then picks
        // the start-text command.
        CHARRANGE range { li, li + 4 };
        text.SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        choice = 2;
        text.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(text.m_hWnd), MAKELPARAM(10, 10));
        const int end = static_cast<int>(kPrices.indexOf(QStringLiteral("</ul>")));
        range = CHARRANGE { end, end + 5 };
        text.SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        // Selects "</ul>" (five characters); choice 3 picks the stop-text command.
        choice = 3;
        text.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(text.m_hWnd), MAKELPARAM(10, 10));
        startAfterSelection = dlg.m_iStartPos;
        stopAfterSelection = dlg.m_iStopPos;
        EXPECT_EQ(::IsDlgButtonChecked(d, IDC_START_FROM_TEXT), BST_CHECKED);
        EXPECT_EQ(::GetDlgItemText(d, IDC_START_TEXT), QStringLiteral("<li>"));
        EXPECT_EQ(::GetDlgItemText(d, IDC_STOP_TEXT), QStringLiteral("</ul>"));

        // The start edit emptied by hand: back to the beginning of the page.
        CEdit start(::GetDlgItem(d, IDC_START_TEXT));
        // The start edit is emptied by selecting all and pressing Backspace, as a user would. The
        // dialog should then switch to "start from beginning", disable the edit and reset the
        // start position to 0.
        TypeText(start, QString());
        start.SetSelAll();
        taluvo::ui::test::PressKey(start, VK_BACK);
        startRadioBack = ::IsDlgButtonChecked(d, IDC_START_FROM_BEGINNING) == BST_CHECKED;
        startEditDisabled = !::IsWindowEnabled(start.m_hWnd);
        EXPECT_EQ(dlg.m_iStartPos, 0);
        Click(::GetDlgItem(d, IDOK));
    });
    // Only the first two menus are compared; the third is counted but not checked.
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0], QStringList { QStringLiteral("Selection is empty (grey)") });
    EXPECT_EQ(menus[1],
        (QStringList {
            QStringLiteral("Use as \"Start checking text\""), QStringLiteral("Use as \"Stop checking text\"") }));
    EXPECT_EQ(startAfterSelection, kPrices.indexOf(QStringLiteral("<li>")));
    EXPECT_EQ(stopAfterSelection, kPrices.indexOf(QStringLiteral("</ul>")));
    EXPECT_TRUE(startRadioBack);
    EXPECT_TRUE(startEditDisabled);
    // Start mask is empty because the start edit was emptied; the stop text taken from the
    // selection is kept.
    EXPECT_EQ(ctx.m_strStartCheckMask, QString());
    EXPECT_EQ(ctx.m_strStopCheckMask, QStringLiteral("</ul>"));
}

TEST_F(PageDialogs, ModifyDialogLinksOpenLongAddressesWholeInTheUsersBrowser)
{
    taluvo::ui::test::ShellRequestCapture requests;
    // A user browser command with a quoted path that contains a blank, followed by one argument of
    // its own.
    g_prefs.GetParam(kUseDefaultBrowser)->SetBool(false);
    g_prefs.GetParam(kUserBrowserPath)->SetString(QStringLiteral("\"/opt/my browser/run\" --new-tab"));
    const QString longest = QStringLiteral("http://example.com/") + QString(CPageModifyDlg::kMaxLinkAddress - 19, u'a');
    struct Case {
        QString address;
        bool opens;
    };
    const Case cases[] = {
        { QStringLiteral("http://example.com/a b?q=\"x\"&y=$HOME"), true },
        { longest, true },
        { longest + u'a', false },
    };
    for (const Case& c : cases) {
        m_messages.clear();
        const size_t before = requests.Requests().size();
        CPageModifyDlg dlg;
        dlg.m_strUrl = c.address;
        dlg.m_strUrlBrowser = QStringLiteral("http://browser.example.com/");
        dlg.m_nInterval = 3600;
        ScopedDialogHook hook([&](HWND d, WORD) {
            taluvo::ui::test::ClickLink(::GetDlgItem(d, IDC_PAGE_URL_LINK));
            Click(::GetDlgItem(d, IDCANCEL));
        });
        dlg.DoModal(nullptr, 0);
        const auto all = requests.Requests();
        // The captured request splits the command into the program and its arguments, with the
        // address added whole as the last argument.
        if (c.opens) {
            ASSERT_EQ(all.size(), before + 1);
            EXPECT_EQ(all.back().arguments,
                (QStringList { QStringLiteral("/opt/my browser/run"), QStringLiteral("--new-tab"), c.address }));
            EXPECT_TRUE(m_messages.empty());
        } else {
            EXPECT_EQ(all.size(), before);
            EXPECT_EQ(
                m_messages, std::vector<QString> { QStringLiteral("Error: Unable to open web page in browser.") });
        }
    }
    // Set back by hand because SetUp does not reset this preference.
    g_prefs.GetParam(kUseDefaultBrowser)->SetBool(true);
}

TEST_F(PageDialogs, ModifyDialogTakesANewAddressWithItsTitleAndKeepsATypedDescriptionForTheBrowserAddress)
{
    SPageCtx ctx;
    ctx.Reset();
    CPageModifyDlg dlg;
    dlg.m_pPageCtx = &ctx;
    dlg.m_strUrl = QStringLiteral("http://old.example.com/");
    // The browser address starts equal to the page address.
    dlg.m_strUrlBrowser = dlg.m_strUrl;
    dlg.m_strDescr = QStringLiteral("Old");
    dlg.m_nInterval = 3600;
    QString afterAddress, afterBrowser, linkAfterBrowser;
    bool disabledAll = false;
    ScopedDialogHook hook([&](HWND d, WORD id) {
        // The hook fires for the modify dialog and for each nested add dialog. The add dialog's
        // window title tells the page-address case apart from the browser-address case.
        if (id == IDD_PAGE_ADD) {
            ::SetDlgItemText(d, IDC_PAGE_URL,
                ::GetWindowText(d) == QStringLiteral("Modify address")
                    ? Url("/title")
                    : QStringLiteral("http://Browser.Example.com/Path"));
            Click(::GetDlgItem(d, IDOK));
            return;
        }
        // Opens the nested add dialog for the page address. It downloads "/title", and the
        // description is expected to become its title.
        Click(::GetDlgItem(d, IDC_PAGE_MODIFY_URL));
        afterAddress = ::GetDlgItemText(d, IDC_PAGE_DESCR);
        ::SetDlgItemText(d, IDC_PAGE_DESCR, QStringLiteral("Typed by hand"));
        // Changing the browser address keeps the description typed by hand; the browser link is
        // expected to show the new address with its host in lower case.
        Click(::GetDlgItem(d, IDC_PAGE_MODIFY_BROWSER_URL));
        afterBrowser = ::GetDlgItemText(d, IDC_PAGE_DESCR);
        linkAfterBrowser = ::GetWindowText(::GetDlgItem(d, IDC_PAGE_BROWSER_LINK));
        // Unchecking Enable leaves only the interval label, OK and Cancel usable.
        Click(::GetDlgItem(d, IDC_PAGE_ENABLE));
        disabledAll = true;
        // After Enable is unchecked, every control in this list should be disabled while OK stays
        // enabled.
        for (int control :
            { IDC_PAGE_URL_LINK, IDC_PAGE_MODIFY_URL, IDC_PAGE_MODIFY_BROWSER_URL, IDC_PAGE_CONTENT_FOR_CHECK,
                IDC_PAGE_DESCR, IDC_INTERVAL_MINUTES, IDC_INTERVAL_HOURS, IDC_INTERVAL_DAYS, IDC_PAGE_BROWSER_LINK })
            disabledAll = disabledAll && !::IsWindowEnabled(::GetDlgItem(d, control));
        disabledAll = disabledAll && ::IsWindowEnabled(::GetDlgItem(d, IDOK));
        Click(::GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(dlg.DoModal(nullptr, 0), IDOK);
    EXPECT_EQ(afterAddress, QStringLiteral("Big News"));
    EXPECT_EQ(afterBrowser, QStringLiteral("Typed by hand"));
    EXPECT_EQ(linkAfterBrowser, QStringLiteral("http://browser.example.com/Path"));
    EXPECT_TRUE(disabledAll);
    EXPECT_EQ(dlg.m_strUrl, Url("/title"));
    EXPECT_EQ(dlg.m_strUrlBrowser, QStringLiteral("http://browser.example.com/Path"));
    EXPECT_EQ(dlg.m_strDescr, QStringLiteral("Typed by hand"));
    EXPECT_FALSE(dlg.m_bEnable);
    // The expected state after OK: enable cleared, the check state not stale, and the context
    // holding the status of the page-address download.
    EXPECT_FALSE(dlg.m_bCheckStateStale);
    EXPECT_EQ(ctx.m_dwHttpStatusCode, 200u);
}

TEST_F(PageDialogs, AddModeTakesTheClipboardsAddressUpToItsFirstBlank)
{
    struct Case {
        const char16_t* clipboard;
        const char16_t* given;
        int mode;
        const char16_t* shown;
    };
    // In add mode the clipboard is used only when no URL is given and its text starts as an
    // address. Only the text before the first blank is taken, with scheme and host in lower case.
    // Modify-URL mode ignores the clipboard.
    const Case cases[] = {
        { u"HTTP://Example.COM/Page more words", u"", CPageAddDlg::modeAddPage, u"http://example.com/Page" },
        { u"not an address", u"", CPageAddDlg::modeAddPage, u"" },
        { u"http://clip.example.com/", u"http://given.example.com/", CPageAddDlg::modeAddPage,
            u"http://given.example.com/" },
        { u"http://clip.example.com/", u"", CPageAddDlg::modeModifyUrl, u"" },
    };
    for (const Case& c : cases) {
        // Each case sets the clipboard before its own dialog opens.
        ASSERT_TRUE(taluvo::ui::SetClipboardText(QString::fromUtf16(c.clipboard)));
        CPageAddDlg dlg;
        dlg.m_strUrl = QString::fromUtf16(c.given);
        QString shown;
        ScopedDialogHook hook([&](HWND d, WORD) {
            shown = ::GetDlgItemText(d, IDC_PAGE_URL);
            Click(::GetDlgItem(d, IDCANCEL));
        });
        EXPECT_EQ(dlg.DoModal(nullptr, c.mode), IDCANCEL);
        EXPECT_EQ(shown, QString::fromUtf16(c.shown)) << QString::fromUtf16(c.clipboard).toStdString();
    }
}

// An address longer than any request may carry is refused in words, in both dialogs, with nothing
// of the program's source.
TEST_F(PageDialogs, ATooLongAddressIsRefusedInWordsByBothDialogs)
{
    // The server's prefix plus 3000 'a' characters, so the address is well over the 2,084 limit.
    const QString longUrl = QStringLiteral("http://127.0.0.1:%1/").arg(s_server->Port()) + QString(3000, u'a');
    SPageCtx ctx;
    ctx.Reset();
    bool stillOpen = false;
    RunAddressDialog(ctx, longUrl, [&](HWND d) {
        stillOpen = ::IsWindow(d) && ::IsWindowEnabled(::GetDlgItem(d, IDOK));
        Click(::GetDlgItem(d, IDCANCEL));
    });
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(m_messages.size(), 1u);
    // The count is printed with a comma after its first digit: 3000 plus the prefix gives a
    // four-digit number such as "3022", shown as "3,022".
    EXPECT_EQ(m_messages[0],
        QStringLiteral("Error: This address has %1 characters: an address may have at most 2,084.")
            .arg(QString::number(longUrl.size()).insert(1, u',')));
    EXPECT_EQ(ctx.m_iStatus, statusUnknown) << "refused before any download";

    // The content dialog's download at its opening, and the one the user asks for again.
    const QString refusal
        = QStringLiteral("Error: Incorrect length of url. An address may have at most 2,084 characters.");
    SPageCtx other;
    other.Reset();
    // The first box came from the address dialog. The content dialog refuses once at its opening
    // download and once more when Download is pressed, giving three boxes in all.
    RunContentDialog(other, longUrl, [&](HWND d, CSearchContentDlg&) {
        Click(::GetDlgItem(d, IDC_DOWNLOAD_PAGE));
        Click(::GetDlgItem(d, IDCANCEL));
    });
    ASSERT_EQ(m_messages.size(), 3u);
    EXPECT_EQ(m_messages[1], refusal);
    EXPECT_EQ(m_messages[2], refusal);
}

// Every OK that stores an address refuses one longer than a check sends, downloaded or not, in a
// plain box that says the limit; the dialog stays open. An address at the limit passes.
TEST_F(PageDialogs, EveryOkThatStoresAnAddressRefusesOneLongerThanACheckSends)
{
    // Builds an address of exactly the given length on a fixed 20-character prefix.
    const auto address = [](qsizetype length) {
        const QString start = QStringLiteral("http://example.test/");
        return start + QString(length - start.size(), u'a');
    };
    struct Case {
        const char* what;
        int mode;
        bool offline;
        bool download;
    };
    // Each case covers one path by which an OK stores an address, with or without a download.
    const Case cases[] = {
        { "new page, offline", CPageAddDlg::modeAddPage, true, true },
        { "new page, download switched off", CPageAddDlg::modeAddPage, false, false },
        { "changed address, offline", CPageAddDlg::modeModifyUrl, true, true },
        { "browser address, online", CPageAddDlg::modeModifyBrowserUrl, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_prefs.GetParam(kWorkOffline)->SetBool(c.offline);
        g_prefs.GetParam(kAutoDownloadOnline)->SetBool(c.download);
        // 3000 characters must be refused; 2084, the limit itself, must pass.
        for (const qsizetype length : { qsizetype(3000), qsizetype(2084) }) {
            m_messages.clear();
            SPageCtx ctx;
            ctx.Reset();
            CPageAddDlg dlg;
            dlg.m_pPageCtx = &ctx;
            bool stillOpen = false;
            ScopedDialogHook hook([&](HWND d, WORD) {
                ::SetDlgItemText(d, IDC_PAGE_URL, address(length));
                Click(::GetDlgItem(d, IDOK));
                // An accepted address closes the dialog without a box, so the hook stops there.
                if (m_messages.empty())
                    return;
                stillOpen = ::IsWindow(d) && ::IsWindowEnabled(::GetDlgItem(d, IDOK));
                Click(::GetDlgItem(d, IDCANCEL));
            });
            const INT_PTR result = dlg.DoModal(nullptr, c.mode);
            // Refused: a single box stating the 3,000 characters, and the dialog kept open until
            // the hook cancels.
            if (length > 2084) {
                EXPECT_EQ(result, IDCANCEL);
                EXPECT_TRUE(stillOpen);
                EXPECT_EQ(m_messages,
                    std::vector<QString> { QStringLiteral(
                        "Error: This address has 3,000 characters: an address may have at most 2,084.") });
            } else {
                EXPECT_EQ(result, IDOK);
                EXPECT_EQ(dlg.m_strUrl, address(length));
                EXPECT_TRUE(m_messages.empty());
            }
        }
    }
}

// A page stored with a longer address before such addresses were refused cannot be saved until it
// is shortened, and the modify dialog's OK says so; either address counts.
TEST_F(PageDialogs, ModifyDialogSavesAPageWithALongAddressOnlyOnceItIsShortened)
{
    g_prefs.GetParam(kWorkOffline)->SetBool(true);
    // The prefix has 20 characters, so this address has 3000 in all.
    const QString longUrl = QStringLiteral("http://example.test/") + QString(2980, u'a');
    const QString shortUrl = QStringLiteral("http://example.test/short");
    const QString tail
        = QStringLiteral("\nThe page cannot be saved until the address is shortened with its \"Modify ...\" button.");
    struct Case {
        const char* what;
        bool pageAddressLong;
        bool browserAddressLong;
        QString said;
    };
    // One line per long address, followed by the shared sentence about the "Modify ..." button.
    const Case cases[] = {
        { "page address", true, false,
            QStringLiteral("Error: The web page address has 3,000 characters: an address may have at most 2,084.\n")
                + tail },
        { "browser address", false, true,
            QStringLiteral("Error: The web browser address has 3,000 characters: an address may have at most 2,084.\n")
                + tail },
        { "both", true, true,
            QStringLiteral("Error: The web page address has 3,000 characters: an address may have at most 2,084.\n"
                           "The web browser address has 3,000 characters: an address may have at most 2,084.\n")
                + tail },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_messages.clear();
        SPageCtx ctx;
        ctx.Reset();
        CPageModifyDlg dlg;
        dlg.m_pPageCtx = &ctx;
        dlg.m_strUrl = c.pageAddressLong ? longUrl : shortUrl;
        dlg.m_strUrlBrowser = c.browserAddressLong ? longUrl : shortUrl;
        dlg.m_strDescr = QStringLiteral("Stored long ago");
        dlg.m_nInterval = 3600;
        bool openAfterFirstOk = false;
        // Each nested add dialog replaces its address with the short one and accepts it.
        ScopedDialogHook hook([&](HWND d, WORD id) {
            if (id == IDD_PAGE_ADD) {
                ::SetDlgItemText(d, IDC_PAGE_URL, shortUrl);
                Click(::GetDlgItem(d, IDOK));
                return;
            }
            // The first OK is refused while any address is too long, and the dialog stays open.
            // The long addresses are then replaced, and the second OK saves.
            Click(::GetDlgItem(d, IDOK));
            openAfterFirstOk = ::IsWindow(d) != FALSE;
            if (c.pageAddressLong)
                Click(::GetDlgItem(d, IDC_PAGE_MODIFY_URL));
            if (c.browserAddressLong)
                Click(::GetDlgItem(d, IDC_PAGE_MODIFY_BROWSER_URL));
            Click(::GetDlgItem(d, IDOK));
        });
        EXPECT_EQ(dlg.DoModal(nullptr, 0), IDOK);
        EXPECT_TRUE(openAfterFirstOk);
        // Only the refusal of the first OK raises a box, even though the page address is replaced
        // offline.
        EXPECT_EQ(m_messages, std::vector<QString> { c.said });
        EXPECT_EQ(dlg.m_strUrl, shortUrl);
        EXPECT_EQ(dlg.m_strUrlBrowser, shortUrl);
    }
}

// Waits for the content dialog's download to end; then the text it shows and its progress line.
bool ShownAfterDownload(HWND d, CSearchContentDlg& dlg, QString& shown, QString& line)
{
    // False on timeout, so callers can ASSERT on it. Otherwise shown and line hold what the dialog
    // shows after the download.
    if (!Serve([&] { return !dlg.IsDownloading() && ::IsWindowEnabled(::GetDlgItem(d, IDC_DOWNLOAD_PAGE)); }))
        return false;
    shown = CWindow(::GetDlgItem(d, IDC_PAGE_TEXT)).GetWindowText();
    line = ::GetDlgItemText(d, IDC_PAGE_PROGRESS);
    return true;
}

// The content dialog shows what a refusal brought, says on its line what the server answered, and
// its OK leaves the stored checksum: the body is not the page.
TEST_F(PageDialogs, ContentDialogShowsARefusalsBodyAndItsStatusAndKeepsTheChecksum)
{
    SPageCtx ctx;
    ctx.Reset();
    // A stored checksum set by hand, so the test can see that a refusal's body leaves it as it
    // was.
    ctx.m_dwCheckSum = 0xABCD;
    ctx.m_iStatus = statusOrdinary;
    QString shown, line;
    RunContentDialog(ctx, Url("/gone"), [&](HWND d, CSearchContentDlg& dlg) {
        ASSERT_TRUE(ShownAfterDownload(d, dlg, shown, line));
        Click(::GetDlgItem(d, IDOK));
    });
    EXPECT_EQ(shown, QStringLiteral("<html>This page was removed.</html>"));
    EXPECT_EQ(line, GetHttpStatusText(410));
    // The status and the error state come from the 410 answer, yet the checksum stays 0xABCD.
    EXPECT_EQ(ctx.m_dwHttpStatusCode, 410u);
    EXPECT_EQ(ctx.m_iStatus, statusError);
    EXPECT_EQ(ctx.m_dwCheckSum, 0xABCDu);
}

// A start or stop text no longer on the page: the content dialog shows the page and says which text
// is missing until new texts found on it are typed, and OK takes the checksum of the new part.
TEST_F(PageDialogs, ContentDialogSaysWhichTextIsMissingAndTakesANewOnesChecksum)
{
    const std::string fixture = s_dir->File("prices-again.html");
    // Same bytes as "/prices", so Python can compute the checksum of the new part.
    WriteFile(fixture, kPrices.toStdString());
    struct Case {
        const char* what;
        QString start, stop;
        DWORD code;
    };
    // Each case stores one text that does not occur in kPrices; the dialog's line is expected to
    // show the matching error text.
    const Case cases[] = {
        { "start text gone", QStringLiteral("Latest offers:"), QStringLiteral("</ul>"), ERROR_START_TEXT_MISSING },
        { "stop text gone", QStringLiteral("<ul>"), QStringLiteral("<hr>"), ERROR_STOP_TEXT_MISSING },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_messages.clear();
        SPageCtx ctx;
        ctx.Reset();
        ctx.m_strStartCheckMask = c.start;
        ctx.m_strStopCheckMask = c.stop;
        ctx.m_dwCheckSum = 0x1234;
        ctx.m_iStatus = statusOrdinary;
        QString shown, line, lineOnceFound;
        RunContentDialog(ctx, Url("/prices"), [&](HWND d, CSearchContentDlg& dlg) {
            ASSERT_TRUE(ShownAfterDownload(d, dlg, shown, line));
            // The texts typed anew, as a user replaces them.
            for (const auto& [id, text] : { std::pair { IDC_START_TEXT, QStringLiteral("<ul>") },
                     std::pair { IDC_STOP_TEXT, QStringLiteral("</ul>") } }) {
                // Each edit is emptied with Backspace, its radio button is clicked, and the new
                // text is typed. The line should be empty once both texts are found.
                CEdit edit(::GetDlgItem(d, id));
                TypeText(edit, QString());
                edit.SetSelAll();
                taluvo::ui::test::PressKey(edit, VK_BACK);
                Click(::GetDlgItem(d, id == IDC_START_TEXT ? IDC_START_FROM_TEXT : IDC_STOP_AT_TEXT));
                TypeText(edit, text);
            }
            lineOnceFound = ::GetDlgItemText(d, IDC_PAGE_PROGRESS);
            Click(::GetDlgItem(d, IDOK));
        });
        EXPECT_EQ(shown, kPrices);
        EXPECT_EQ(line, GetInternetErrorText(c.code));
        EXPECT_EQ(lineOnceFound, QString()) << "the line goes once both texts are found";
        EXPECT_TRUE(m_messages.empty());
        EXPECT_EQ(ctx.m_strStartCheckMask, QStringLiteral("<ul>"));
        const qsizetype first = kPrices.indexOf(QStringLiteral("<ul>")) + 4;
        const qsizetype last = kPrices.indexOf(QStringLiteral("</ul>"));
        // The checksum runs from after "<ul>" up to "</ul>", the same part as in the first content
        // test.
        EXPECT_EQ(ctx.m_dwCheckSum, PythonCrc32(fixture, first, last));
        EXPECT_EQ(ctx.m_iStatus, statusOrdinary);
        // A successful OK leaves no error code, even though the dialog opened with a text missing.
        EXPECT_EQ(ctx.m_dwErrorCode, 0u);
    }
}

} // namespace

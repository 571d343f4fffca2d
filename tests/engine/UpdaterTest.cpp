// The page fetch worker against real web servers on loopback: the status, HTTP code, dates and
// checksum it leaves in the context, the addresses it refuses, and its reading notices.
#include "tests/engine/UpdaterFixture.h"

using namespace taluvo::test;

namespace {

TEST_F(UpdaterTest, FirstUnchangedAndChangedChecks)
{
    const QString body = QStringLiteral("<html>Hello, watched page</html>");
    s_server->SetRoutes({ { QStringLiteral("/p"), Page(body) } });
    const auto before = static_cast<DWORD>(taluvo::UnixTimeNow());
    const Outcome first = Check(s_server->Url(QStringLiteral("/p")));
    EXPECT_EQ(first.status, statusOrdinary);
    EXPECT_EQ(first.error, 0u);
    EXPECT_EQ(first.http, 200u);
    EXPECT_EQ(first.checksum, ChecksumOfPage(body));
    EXPECT_EQ(first.html, body);
    EXPECT_GE(first.lastChecked, before);
    EXPECT_EQ(first.lastModified, kNoTime); // no Last-Modified: the stored value stays
    // Resolving (synthesised for an address literal), connecting, reading, finished, in order.
    EXPECT_EQ(first.states,
        (std::vector<WORD> {
            stateResolvingName, stateNameResolved, stateConnecting, stateConnected, stateReadingData, stateFinished }));
    // Progress with a Content-Length is a percentage with bit 15 set.
    for (LPARAM n : first.notices) {
        if (LOWORD(n) == stateReadingData) {
            EXPECT_EQ(HIWORD(n), 0x8000 | 100);
        }
    }

    const Outcome same = Check(s_server->Url(QStringLiteral("/p")), first.checksum);
    EXPECT_EQ(same.status, statusOrdinary);
    EXPECT_EQ(same.checksum, first.checksum);

    s_server->SetRoutes({ { QStringLiteral("/p"), Page(body + QStringLiteral("<p>news</p>")) } });
    const Outcome changed = Check(s_server->Url(QStringLiteral("/p")), first.checksum);
    EXPECT_EQ(changed.status, statusNew);
    EXPECT_NE(changed.checksum, first.checksum);
}

// A value at the very edge of the watched part (just before the stop text, the whole part, the
// page's end) is watched: each change between two checks is New. The content dialog's first
// checksum of the downloaded page is the check's.
TEST_F(UpdaterTest, ValuesAtTheEdgesOfThePartAreWatched)
{
    const struct {
        const char* start;
        const char* stop;
        const char16_t* before;
        const char16_t* after;
    } cases[] = {
        { "Price:", "EUR", u"<p>Price: 41EUR</p>", u"<p>Price: 42EUR</p>" },
        { "Version ", "</span>", u"<span>Version 3.2.1</span>", u"<span>Version 3.2.2</span>" },
        { "Stock: ", " left", u"<p>Stock: 5 left</p>", u"<p>Stock: 6 left</p>" },
        { "count=", "", u"<p>count=41", u"<p>count=42" },
        { "", "", u"<p>count=41", u"<p>count=42" }, // watched whole: taken as the page is read
        { "", "", u"<p>\U0001F600", u"<p>\U0001F601" }, // a last character outside the basic plane
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.before).toStdString());
        m_startText = QString::fromLatin1(c.start);
        m_stopText = QString::fromLatin1(c.stop);
        s_server->SetRoutes({ { QStringLiteral("/v"), Page(QString::fromUtf16(c.before)) } });
        const Outcome first = Check(s_server->Url(QStringLiteral("/v")));
        ASSERT_EQ(first.status, statusOrdinary);
        ASSERT_NE(first.checksum, kNoChecksum);
        SPageCtx dialog;
        dialog.m_strHtml = first.html;
        dialog.m_strStartCheckMask = m_startText;
        dialog.m_strStopCheckMask = m_stopText;
        TakeFirstChecksum(dialog);
        EXPECT_EQ(dialog.m_dwCheckSum, first.checksum);

        EXPECT_EQ(Check(s_server->Url(QStringLiteral("/v")), first.checksum).status, statusOrdinary);
        s_server->SetRoutes({ { QStringLiteral("/v"), Page(QString::fromUtf16(c.after)) } });
        const Outcome changed = Check(s_server->Url(QStringLiteral("/v")), first.checksum);
        EXPECT_EQ(changed.status, statusNew);
        EXPECT_NE(changed.checksum, first.checksum);
    }
}

TEST_F(UpdaterTest, IfModifiedSinceAnd304)
{
    m_prefs.GetParam(kUseHeadersData)->SetBool(true);
    QJsonObject page = Page(QStringLiteral("content"));
    page[QStringLiteral("not_modified_since")] = true;
    s_server->SetRoutes({ { QStringLiteral("/m"), page } });
    const DWORD stored = 1782907200; // Wed, 01 Jul 2026 12:00:00 GMT
    const Outcome result = Check(s_server->Url(QStringLiteral("/m")), 0x12345678, stored);
    EXPECT_EQ(result.status, statusOrdinary);
    EXPECT_EQ(result.http, 304u);
    EXPECT_EQ(result.checksum, 0x12345678u);
    const auto requests = s_server->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back()[QStringLiteral("headers")].toObject()[QStringLiteral("If-Modified-Since")].toString(),
        QStringLiteral("Wed, 01 Jul 2026 12:00:00 GMT"));
}

// A check that fails after the headers came, with a new Last-Modified among them, read nothing of
// the page that date belongs to: the page's former date stays, so the next check asks with it,
// gets the page whole and sees the change (with the new date, the server would answer 304 and the
// change would be lost).
TEST_F(UpdaterTest, AFailedCheckKeepsTheFormerDateAndTheNextOneSeesTheChange)
{
    m_prefs.GetParam(kUseHeadersData)->SetBool(true);
    m_prefs.GetParam(kConnectTimeout)->SetInt(5);
    const QString former = QStringLiteral("<html>the page as it was</html>");
    const QString changed = QStringLiteral("<html>the page as it is now</html>");
    const DWORD formerDate = 1782907200; // Wed, 01 Jul 2026 12:00:00 GMT
    const QString newDate = QStringLiteral("Thu, 02 Jul 2026 12:00:00 GMT");
    const QJsonObject dated { { QStringLiteral("Last-Modified"), newDate } };
    // The page as a server that keeps its dates serves it: 304 for the new date, the page whole
    // for an earlier one.
    QJsonObject settled = Page(changed);
    settled[QStringLiteral("headers")] = dated;
    settled[QStringLiteral("not_modified_since")] = newDate;

    QJsonObject stalls { { QStringLiteral("drip"), 3600 }, { QStringLiteral("drip_after"), 100 },
        { QStringLiteral("headers"), dated } };
    QJsonObject tooLarge { { QStringLiteral("endless"), true }, { QStringLiteral("headers"), dated } };
    // Two whole pieces at once, so a reading notice comes while the rest still drips.
    QJsonObject slow { { QStringLiteral("drip"), 0.2 }, { QStringLiteral("drip_after"), 8192 },
        { QStringLiteral("headers"), dated } };
    struct Case {
        const char* what;
        QJsonObject route;
        int recvTimeout;
        bool cancel; // cancelled as its owner does once the body comes
        DWORD error;
    };
    const Case cases[] = {
        { "the body stalls", stalls, 1, false, ERROR_INTERNET_TIMEOUT },
        { "the body passes 16 MB", tooLarge, 10, false, ERROR_PAGE_TOO_LARGE },
        { "cancelled during the body", slow, 10, true, ERROR_CANCELLED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_prefs.GetParam(kRecvTimeout)->SetInt(c.recvTimeout);
        s_server->SetRoutes({ { QStringLiteral("/dated"), c.route } });
        SPageCtx* running = nullptr;
        m_window.onReading = [&] {
            if (c.cancel && running && running->m_pUpdater->AskCancel())
                running->m_pUpdater->CancelUpdate();
        };
        const Outcome failed = Check(s_server->Url(QStringLiteral("/dated")), ChecksumOfPage(former), formerDate,
            [&](SPageCtx& ctx) { running = &ctx; });
        m_window.onReading = nullptr;
        EXPECT_EQ(failed.status, statusError);
        EXPECT_EQ(failed.error, c.error);
        EXPECT_EQ(failed.checksum, ChecksumOfPage(former));
        EXPECT_EQ(failed.lastModified, formerDate);

        s_server->SetRoutes({ { QStringLiteral("/dated"), settled } });
        const Outcome next = Check(s_server->Url(QStringLiteral("/dated")), failed.checksum, failed.lastModified);
        const auto requests = s_server->Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back()[QStringLiteral("headers")].toObject()[QStringLiteral("If-Modified-Since")].toString(),
            QStringLiteral("Wed, 01 Jul 2026 12:00:00 GMT"));
        EXPECT_EQ(next.http, 200u);
        EXPECT_EQ(next.status, statusNew);
        EXPECT_EQ(next.checksum, ChecksumOfPage(changed));
        EXPECT_EQ(next.lastModified, 1782993600u); // the page read whole takes the server's date

        // And the page as it now is answers 304, with its date and checksum kept.
        const Outcome same = Check(s_server->Url(QStringLiteral("/dated")), next.checksum, next.lastModified);
        EXPECT_EQ(same.http, 304u);
        EXPECT_EQ(same.status, statusOrdinary);
        EXPECT_EQ(same.lastModified, next.lastModified);
    }

    // A 404 is no error, but it is not the page either: its date is not the page's.
    QJsonObject missing = Page(QStringLiteral("gone"), 404);
    missing[QStringLiteral("headers")] = dated;
    s_server->SetRoutes({ { QStringLiteral("/dated"), missing } });
    const Outcome gone = Check(s_server->Url(QStringLiteral("/dated")), ChecksumOfPage(former), formerDate);
    EXPECT_EQ(gone.http, 404u);
    EXPECT_EQ(gone.lastModified, formerDate);
}

TEST_F(UpdaterTest, LastModifiedIsReadAsGmt)
{
    QJsonObject page = Page(QStringLiteral("dated page"));
    page[QStringLiteral("headers")]
        = QJsonObject { { QStringLiteral("Last-Modified"), QStringLiteral("Wed, 01 Jul 2026 12:00:00 GMT") } };
    s_server->SetRoutes({ { QStringLiteral("/d"), page } });
    setenv("TZ", "Europe/Berlin", 1); // summer time there: a local round trip would be an hour off
    tzset();
    const Outcome result = Check(s_server->Url(QStringLiteral("/d")));
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(result.lastModified, 1782907200u);
}

// A final answer of 400 or more is a refusal: the check is an error (no error code of its own; the
// status code says why), and what the page had stays: its checksum and its date, so the next check
// asks for it whole. Redirects, 2xx and an empty page are no refusal.
TEST_F(UpdaterTest, RefusalsAreErrorsThatKeepTheChecksumAndTheDate)
{
    const DWORD formerDate = 1782907200; // Wed, 01 Jul 2026 12:00:00 GMT
    const QJsonObject dated { { QStringLiteral("Last-Modified"), QStringLiteral("Thu, 02 Jul 2026 12:00:00 GMT") } };
    QJsonObject redirect = Page(QString(), 302);
    redirect[QStringLiteral("redirect")] = QStringLiteral("/target");
    QJsonObject routes { { QStringLiteral("/moved"), redirect },
        { QStringLiteral("/target"), Page(QStringLiteral("the target page")) },
        { QStringLiteral("/empty"), Page(QString()) } };
    for (const int code : { 404, 410, 500 }) {
        QJsonObject refusal = Page(QStringLiteral("refused with %1").arg(code), code);
        refusal[QStringLiteral("headers")] = dated;
        routes[QStringLiteral("/%1").arg(code)] = refusal;
    }
    s_server->SetRoutes(routes);
    for (const int code : { 404, 410, 500 }) {
        SCOPED_TRACE(code);
        const Outcome refused = Check(s_server->Url(QStringLiteral("/%1").arg(code)), 0xABCDu, formerDate);
        EXPECT_EQ(refused.status, statusError);
        EXPECT_EQ(refused.error, 0u);
        EXPECT_EQ(refused.http, static_cast<DWORD>(code));
        EXPECT_EQ(refused.checksum, 0xABCDu);
        EXPECT_EQ(refused.lastModified, formerDate);
        // The body stays for a dialog to show.
        EXPECT_EQ(refused.html, QStringLiteral("refused with %1").arg(code));
        EXPECT_EQ(refused.states.back(), stateFinished);
    }

    const Outcome moved = Check(s_server->Url(QStringLiteral("/moved")));
    EXPECT_EQ(moved.status, statusOrdinary);
    EXPECT_EQ(moved.http, 200u);
    EXPECT_EQ(moved.html, QStringLiteral("the target page"));
    EXPECT_EQ(moved.checksum, ChecksumOfPage(QStringLiteral("the target page")));

    const Outcome empty = Check(s_server->Url(QStringLiteral("/empty")), 0x777u);
    EXPECT_EQ(empty.status, statusOrdinary);
    EXPECT_EQ(empty.http, 200u);
    EXPECT_EQ(empty.checksum, 0x777u);
    EXPECT_EQ(empty.missing, EMissingText::none);
}

// A watched text not on the page: the fetch keeps status, checksum and error as they were and says
// which text is missing; the page's former date stays, so the next check asks for the page whole
// (with the server's new date it would get 304 and look well while the text is still gone). The
// main window's checks make it the check's error.
TEST_F(UpdaterTest, AMissingWatchedTextKeepsTheFormerDateAndIsTheMainWindowsError)
{
    m_prefs.GetParam(kUseHeadersData)->SetBool(true);
    const DWORD formerDate = 1782907200; // Wed, 01 Jul 2026 12:00:00 GMT
    QJsonObject page = Page(QStringLiteral("<p>Offers this week: tea, milk</p><p>End</p>"));
    page[QStringLiteral("headers")]
        = QJsonObject { { QStringLiteral("Last-Modified"), QStringLiteral("Thu, 02 Jul 2026 12:00:00 GMT") } };
    page[QStringLiteral("not_modified_since")] = QStringLiteral("Thu, 02 Jul 2026 12:00:00 GMT");
    s_server->SetRoutes({ { QStringLiteral("/offers"), page } });
    const QString url = s_server->Url(QStringLiteral("/offers"));
    struct Case {
        const char* what;
        QString start, stop;
        EMissingText missing;
        DWORD error;
    };
    const Case cases[] = {
        { "start text gone", QStringLiteral("Latest offers:"), QString(), EMissingText::start,
            ERROR_START_TEXT_MISSING },
        { "stop text gone", QStringLiteral("Offers"), QStringLiteral("<hr>"), EMissingText::stop,
            ERROR_STOP_TEXT_MISSING },
        { "stop text only before the start", QStringLiteral("End"), QStringLiteral("Offers"), EMissingText::stop,
            ERROR_STOP_TEXT_MISSING },
        { "no start text, stop text gone", QString(), QStringLiteral("<hr>"), EMissingText::stop,
            ERROR_STOP_TEXT_MISSING },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_startText = c.start;
        m_stopText = c.stop;
        const Outcome outcome = Check(url, 0x1234u, formerDate);
        EXPECT_EQ(outcome.http, 200u);
        EXPECT_EQ(outcome.status, statusOrdinary);
        EXPECT_EQ(outcome.error, 0u);
        EXPECT_EQ(outcome.checksum, 0x1234u);
        EXPECT_EQ(outcome.lastModified, formerDate);
        EXPECT_EQ(outcome.missing, c.missing);
        EXPECT_FALSE(outcome.html.isEmpty());

        SPageCtx ctx;
        ctx.Reset();
        ctx.m_iStatus = outcome.status;
        ctx.m_missingText = outcome.missing;
        TakeMissingTextAsError(ctx);
        EXPECT_EQ(ctx.m_iStatus, statusError);
        EXPECT_EQ(ctx.m_dwErrorCode.load(), c.error);
    }

    // The text back (or a part found empty): the page is read, takes the server's date, and the
    // next check with that date gets 304.
    for (const QString& stop : { QStringLiteral("</p>"), QStringLiteral(" ") }) {
        m_startText = QStringLiteral("Offers");
        m_stopText = stop;
        const Outcome found = Check(url, 0x1234u, formerDate);
        EXPECT_EQ(found.missing, EMissingText::none);
        EXPECT_EQ(found.lastModified, 1782993600u);
        const Outcome same = Check(url, found.checksum, found.lastModified);
        EXPECT_EQ(same.http, 304u);
        EXPECT_EQ(same.status, statusOrdinary);
    }
    SPageCtx found;
    found.Reset();
    found.m_iStatus = statusNew;
    TakeMissingTextAsError(found);
    EXPECT_EQ(found.m_iStatus, statusNew);
    EXPECT_EQ(found.m_dwErrorCode.load(), 0u);
}

// Only web addresses are fetched: another scheme is not sent anywhere, and a redirect to one ends
// as a redirect that failed.
TEST_F(UpdaterTest, AddressesOfOtherSchemesAreNotSent)
{
    QJsonObject toFtp = Page(QString(), 302);
    toFtp[QStringLiteral("redirect")] = QStringLiteral("ftp://127.0.0.1:%1/file").arg(s_server->Port());
    QJsonObject toDict = Page(QString(), 301);
    toDict[QStringLiteral("redirect")] = QStringLiteral("dict://127.0.0.1:%1/d").arg(s_server->Port());
    s_server->SetRoutes({ { QStringLiteral("/"), Page(QStringLiteral("the web server's page")) },
        { QStringLiteral("/to-ftp"), toFtp }, { QStringLiteral("/to-dict"), toDict } });
    const QString port = QString::number(s_server->Port());
    const size_t asked = s_server->Requests().size();
    for (const QString& url : { QStringLiteral("dict://127.0.0.1:%1/").arg(port),
             QStringLiteral("ftp://127.0.0.1:%1/").arg(port), QStringLiteral("gopher://127.0.0.1:%1/").arg(port) }) {
        SCOPED_TRACE(url.toStdString());
        const Outcome outcome = Check(url, 0x55u);
        EXPECT_EQ(outcome.status, statusError);
        EXPECT_EQ(outcome.error, ERROR_NOT_WEB_ADDRESS);
        EXPECT_EQ(outcome.http, 0u);
        EXPECT_EQ(outcome.checksum, 0x55u);
        EXPECT_EQ(outcome.states, std::vector<WORD> { stateFinished });
    }
    EXPECT_EQ(s_server->Requests().size(), asked) << "nothing was sent for them";
    for (const char* path : { "/to-ftp", "/to-dict" }) {
        SCOPED_TRACE(path);
        const Outcome outcome = Check(s_server->Url(QString::fromLatin1(path)), 0x55u);
        EXPECT_EQ(outcome.status, statusError);
        EXPECT_EQ(outcome.error, ERROR_HTTP_REDIRECT_FAILED);
    }
    EXPECT_TRUE(GetInternetErrorText(ERROR_HTTP_REDIRECT_FAILED).contains(QStringLiteral("scheme")));
    EXPECT_TRUE(GetInternetErrorText(ERROR_NOT_WEB_ADDRESS).contains(QStringLiteral("http and https")));
}

TEST_F(UpdaterTest, ProxyCredentialsGoToTheProxyOnly)
{
    s_server->SetRoutes({ { QStringLiteral("__proxy_auth__"), QStringLiteral("puser:ppass") },
        { QStringLiteral("/via"), Page(QStringLiteral("through the proxy")) } });
    m_prefs.GetParam(kUseProxy)->SetBool(true);
    m_prefs.GetParam(kProxyUserName)->SetString(QStringLiteral("puser"));
    m_prefs.GetParam(kProxyPassword)->SetString(QStringLiteral("ppass"));
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(s_server->Port());
    HINTERNET session = OpenCheckSession(INTERNET_OPEN_TYPE_PROXY, reinterpret_cast<const char16_t*>(proxy.utf16()));
    for (const bool ticked : { true, false }) {
        SCOPED_TRACE(ticked ? "authentication ticked" : "authentication unticked");
        m_prefs.GetParam(kProxyUseAuth)->SetBool(ticked);
        const size_t before = s_server->Requests().size();
        // The page's host is a name only the proxy knows how to reach.
        const Outcome result = Check(QStringLiteral("http://watched.example:8123/via"), 0x55u, kNoTime, {}, session);
        EXPECT_EQ(result.http, ticked ? 200u : 407u);
        EXPECT_EQ(result.status, ticked ? statusNew : statusError);
        EXPECT_EQ(result.error, 0u);
        if (ticked)
            EXPECT_EQ(result.html, QStringLiteral("through the proxy"));
        else
            EXPECT_EQ(result.checksum, 0x55u);
        bool sawProxyAuth = false;
        const auto requests = s_server->Requests();
        for (size_t i = before; i < requests.size(); ++i) {
            const QJsonObject headers = requests[i][QStringLiteral("headers")].toObject();
            EXPECT_FALSE(headers.contains(QStringLiteral("Authorization")))
                << requests[i][QStringLiteral("line")].toString().toStdString();
            sawProxyAuth = sawProxyAuth || headers.contains(QStringLiteral("Proxy-Authorization"));
        }
        EXPECT_EQ(sawProxyAuth, ticked);
    }
    InternetCloseHandle(session);
    EXPECT_TRUE(GetHttpStatusText(407).contains(QStringLiteral("refused the login")));
}

TEST_F(UpdaterTest, HttpsPages)
{
    PageServer tls(*s_dir, "tls", true);
    taluvo::inet::SetCaFile(QString::fromStdString(tls.Cert()));
    tls.SetRoutes({ { QStringLiteral("/s"), Page(QStringLiteral("secure page body")) } });
    const Outcome result = Check(tls.Url(QStringLiteral("/s"), true));
    taluvo::inet::SetCaFile(QString());
    EXPECT_EQ(result.error, 0u);
    EXPECT_EQ(result.http, 200u);
    EXPECT_EQ(result.checksum, ChecksumOfPage(QStringLiteral("secure page body")));
}

TEST_F(UpdaterTest, ConstructorRefusesBadArguments)
{
    SPageCtx ctx;
    ctx.Reset();
    ctx.m_hNotifyWnd = m_window.m_hWnd;
    EXPECT_THROW(CUpdater(m_session, nullptr, QStringLiteral("http://a/"), &m_prefs), CFailException);
    EXPECT_THROW(CUpdater(m_session, &ctx, QString(), &m_prefs), CFailException);
    try {
        CUpdater updater(m_session, &ctx, QString(2085, QLatin1Char('a')), &m_prefs);
        FAIL();
    } catch (CFailException& e) {
        EXPECT_EQ(
            e.GetShortText(), QStringLiteral("Incorrect length of url. An address may have at most 2,084 characters."));
    }
    EXPECT_NO_THROW(CUpdater(m_session, &ctx, QStringLiteral("http://a/") + QString(2075, QLatin1Char('b')), &m_prefs));
    ctx.m_hNotifyWnd = nullptr;
    EXPECT_THROW(CUpdater(m_session, &ctx, QStringLiteral("http://a/"), &m_prefs), CFailException);
}

TEST(ReadingNotice, ProgressIsAWholePercentCutTo16BitsOrKilobytes)
{
    struct Case {
        int64_t units;
        DWORD length;
        bool percent;
        int amount; // as the receiver reads it: 15 bits of a percentage
    };
    const Case cases[] = {
        { 0, 1000, true, 0 },
        { 29, 100, true, 29 }, // whole numbers: no 28.999... cut to 28
        { 1000, 1000, true, 100 },
        { 2500, 1000, true, 250 },
        // A body far longer than announced: the percentage is cut to 16 bits, whose top bit the
        // mark then takes.
        { 70000, 100, true, 70000 & 0x7FFF },
        { 3'000'000'000, 1, true, static_cast<int>((300'000'000'000 & 0xFFFF) & 0x7FFF) },
        { INT64_MAX, 1, true, static_cast<int>((static_cast<uint64_t>(INT64_MAX) * 100) & 0x7FFF) },
        { 1023, 0, false, 0 },
        { 5 * 1024 + 1, 0, false, 5 },
        { int64_t { 70000 } * 1024, 0, false, 70000 & 0xFFFF },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.units << " of " << c.length);
        const SCheckNotice notice = ReadNotice(ReadingNotice(c.units, c.length));
        EXPECT_EQ(notice.state, stateReadingData);
        EXPECT_EQ(notice.percent, c.percent);
        EXPECT_EQ(notice.amount, c.amount);
    }
}

} // namespace

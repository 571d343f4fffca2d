#include "dialogs/EMailTestSession.h"

#include "core/DebugTracer.h"
#include "platform/ui/UserApi.h"

#include <utility>

TRACE_MODULE("CEMailTestDlg");

CEMailTestSession::CEMailTestSession(
    HWND notify, UINT message, const QString& server, uint16_t port, const CSmtpMsg& mail)
    : m_hNotify(notify)
    , m_nMessage(message)
    , m_strServer(server)
    , m_mail(mail)
    , m_client([this](const QString& lines) { Add(lines); }, [this](const QString& text) { ShowProgress(text); })
{
    // The test always greets with HELO and keeps the client's own time-outs: the settings of the
    // update notice do not apply to it.
    m_client.m_bUseEhlo = FALSE;
    if (port != 0)
        m_client.m_nPort = htons(port);
}

CEMailTestSession::~CEMailTestSession()
{
    StopAndJoin();
}

void CEMailTestSession::Run()
{
    EOutcome outcome = EOutcome::notConnected;
    try {
        if (m_client.Connect(m_strServer)) {
            outcome = m_client.SendMessage(m_mail) == 0 ? EOutcome::sent : EOutcome::notSent;
            m_client.Disconnect();
        }
    } catch (...) {
        TRACE0(u"CEMailTestSession::Run. Exception in the e-mail test.\r\n");
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_news.outcome = outcome;
    Tell();
}

void CEMailTestSession::OnExit()
{
    m_handOff.WorkDone();
}

void CEMailTestSession::Stop()
{
    m_client.Abort();
    CWorkerThread::Stop();
}

CEMailTestSession::SNews CEMailTestSession::Take()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_bTold = false;
    SNews news = std::exchange(m_news, SNews {});
    m_news.outcome = news.outcome;
    return news;
}

void CEMailTestSession::Tell()
{
    if (m_bTold || !m_hNotify)
        return;
    m_bTold = ::PostMessage(m_hNotify, m_nMessage, 0, 0) != FALSE;
}

void CEMailTestSession::Add(const QString& output)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_news.output += output;
    Tell();
}

void CEMailTestSession::ShowProgress(const QString& progress)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_news.progress = progress;
    Tell();
}

void CEMailTestSession::Release(CEMailTestSession* session)
{
    if (!session)
        return;
    bool running = false;
    {
        std::lock_guard<std::mutex> guard(session->m_lock);
        session->m_hNotify = nullptr;
        running = session->m_news.outcome == EOutcome::running;
    }
    session->Stop();
    // Said before the process may end (a shutdown ends the dialog): a test cut short is no failure
    // of the server's.
    if (running)
        TRACE1(u"CEMailTestSession::Release. The e-mail test through \"%s\" was stopped before it ended; its "
               u"connection was closed without QUIT.\r\n",
            session->m_strServer);
    // A session past its work ends at once; one cut short may be inside a name lookup.
    if (!session->m_handOff.DeleteOrLetGo(0) && running)
        TRACE1(u"CEMailTestSession::Release. The e-mail test is still ending; it ends alone.\r\n");
}

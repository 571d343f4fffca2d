/*
 * Hands alert mails to one worker thread through a mutex-guarded queue. Post reads the settings on
 * the caller's thread, queues a job and starts the thread when it is stopped. Run takes jobs front
 * first and sends each one outside the lock. m_changed wakes the thread for a new job or for Stop,
 * and wakes WaitIdle callers after each mail. Shutdown detaches the worker before handing it to
 * CWorkerHandOff for a bounded wait.
 */
#include "engine/MailAlert.h"

#include "core/DebugTracer.h"
#include "core/WorkerHandOff.h"
#include "core/WorkerThread.h"
#include "core/prefs/Preferences.h"
#include "core/prefs/RecipientsFile.h"
#include "engine/Alerts.h"
#include "platform/base/OneLine.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

TRACE_MODULE("CMainFrame");

class CMailAlertWorker : public CWorkerThread {
public:
    CMailAlertWorker() = default;
    ~CMailAlertWorker() override { StopAndJoin(); }

    void Queue(SMailAlertSettings settings, const QString& url)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Each job carries the settings read when it was posted, so later option changes do not
        // alter a queued mail.
        m_jobs.push_back({ std::move(settings), url });
        m_changed.notify_all();
    }

    void Stop() override
    {
        // Queued jobs are swapped out under the lock and traced after it is released, so tracing
        // never holds m_lock.
        std::deque<Job> dropped;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bStop = true;
            dropped.swap(m_jobs);
            m_changed.notify_all();
        }
        for (const Job& job : dropped)
            TRACE0(u"CMainFrame::OnDestroy. The alert e-mail of \"%s\" was not sent: the program was ending.\r\n",
                taluvo::OneLine(job.url));
        CWorkerThread::Stop();
    }

    // The page's address of the mail being sent; empty when none is.
    QString Sending() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_bSending ? m_sendingUrl : QString();
    }

    bool WaitIdle(DWORD waitMs)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // Returns true at once when nothing is queued or sending; Run notifies after each mail, so
        // the predicate is checked again then.
        return m_changed.wait_for(
            guard, std::chrono::milliseconds(waitMs), [this] { return m_jobs.empty() && !m_bSending; });
    }

    int Finished() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_nFinished;
    }

    CWorkerHandOff m_handOff { *this };

    void Run() override
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                // Wakes for Stop or for a job; once m_bStop is set, the thread returns at its next
                // wait whatever is queued.
                m_changed.wait(guard, [this] { return m_bStop || !m_jobs.empty(); });
                if (m_bStop)
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                // m_bSending is set in the same locked step that pops the job, so WaitIdle never
                // sees an empty queue with nothing sending while a mail is about to go.
                m_bSending = true;
                m_sendingUrl = job.url;
            }
            // Any exception is traced and dropped, so one failed mail does not end the thread and
            // the queued mails still go.
            try {
                SendUpdateMail(job.settings, job.url);
            } catch (...) {
                TRACE0(u"Exception in email processing block.\r\n");
            }
            std::lock_guard<std::mutex> guard(m_lock);
            m_bSending = false;
            ++m_nFinished;
            m_changed.notify_all();
        }
    }

    void OnExit() override { m_handOff.WorkDone(); }

private:
    struct Job {
        SMailAlertSettings settings;
        QString url;
    };
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_bStop = false;
    bool m_bSending = false;
    QString m_sendingUrl;
    int m_nFinished = 0;
};

CMailAlertSender::~CMailAlertSender()
{
    Shutdown(kShutdownWaitMs);
}

void CMailAlertSender::Post(CPreferences& prefs, const QString& url)
{
    SMailAlertSettings settings = ReadMailAlertSettings(prefs);
    // The port comes from the sender, not from the preferences, so tests can point mails at a
    // server of their own.
    settings.port = m_nPort;
    if (settings.recipients.empty()) {
        // The user reads the trace to learn why no alert mail came: say which file and which lines.
        QString path;
        {
            CMutexLocker guard(prefs.m_mutex);
            path = prefs.GetParam(kCSVFile)->GetString();
        }
        QString why = taluvo::prefs::DescribeRecipientsProblem(path, taluvo::prefs::CheckRecipientsFile(path));
        // An empty description means the file reads fine now, so the recipients were missing only
        // when the settings were read.
        if (why.isEmpty())
            why = QStringLiteral("The recipients file \"%1\" gives recipients now but did not when it was read; "
                                 "OK in the options or a new start reads it again.")
                      .arg(path);
        TRACE0(u"CMainFrame::OnUpdaterNotify. The alert e-mail of \"%s\" reaches nobody. %s\r\n", url,
            why.replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    if (!m_pWorker)
        m_pWorker = new CMailAlertWorker;
    m_pWorker->Queue(std::move(settings), url);
    // A thread that could not be started is tried again at the next alert; the alerts wait for it
    // in order. Sending here instead would hold the window for as long as the mail server takes.
    if (m_pWorker->IsStopped() && !StartWorker(*m_pWorker))
        TRACE0(u"CMainFrame::OnUpdaterNotify. Unable to start the e-mail thread; the alert e-mail of \"%s\" waits for "
               u"the next alert to try again.\r\n",
            taluvo::OneLine(url));
}

BOOL CMailAlertSender::StartWorker(CWorkerThread& worker)
{
    return worker.Start();
}

void CMailAlertSender::Stop()
{
    if (m_pWorker)
        m_pWorker->Stop();
}

void CMailAlertSender::Shutdown(DWORD waitMs)
{
    // Taking the pointer first makes a second Shutdown, such as the destructor's after an explicit
    // one, do nothing.
    CMailAlertWorker* worker = std::exchange(m_pWorker, nullptr);
    if (!worker)
        return;
    worker->Stop();
    // Read after Stop, so it names only the mail still being sent, for the trace if the wait runs
    // out.
    const QString url = worker->Sending();
    if (!worker->m_handOff.DeleteOrLetGo(waitMs))
        TRACE0(u"CMainFrame::OnDestroy. The alert e-mail of \"%s\" was not sent within the exit's time; it ends "
               u"alone.\r\n",
            taluvo::OneLine(url));
}

BOOL CMailAlertSender::WaitIdle(DWORD waitMs)
{
    return !m_pWorker || m_pWorker->WaitIdle(waitMs) ? TRUE : FALSE;
}

int CMailAlertSender::Finished() const
{
    return m_pWorker ? m_pWorker->Finished() : 0;
}

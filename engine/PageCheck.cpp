/*
 * Holds one page check's context, either its own or one the caller keeps, together with the
 * CUpdater worker made for it, and orders the worker's lifetime around that context. DropWorker
 * cancels and waits for a running worker, waits on its end handle, and only then destroys it,
 * clearing the context's pointer to it. FromQueued fills a fresh owned context from a queued
 * record, then makes a worker or records a refusal for an unusable address; EndRefused later
 * writes that refusal as an error outcome. Cancel asks the worker, sets the context's signal event
 * and calls CancelUpdate; CancelAndWait repeats this until the worker ends or the wait runs out.
 */
#include "engine/PageCheck.h"

#include "engine/HttpTexts.h"
#include "engine/Updater.h"
#include "platform/base/KernelObjects.h"
#include "platform/base/Time.h"
#include "platform/inet/WinInet.h"

#include <algorithm>

namespace {

// CancelAndWait repeats the cancel at this interval, and no single wait slice is longer than this.
constexpr DWORD kCancelRepeatMs = 50;

} // namespace

// m_owned is declared before m_ctx, so it is already set when m_ctx takes its pointer.
CPageCheck::CPageCheck(std::unique_ptr<SPageCtx> ctx)
    : m_owned(std::move(ctx))
    , m_ctx(m_owned.get())
{
}

CPageCheck::CPageCheck(SPageCtx& borrowed)
    : m_ctx(&borrowed)
{
}

std::unique_ptr<CPageCheck> CPageCheck::FromQueued(SQueuedCheck queued, const SCheckTarget& target)
{
    auto check = std::make_unique<CPageCheck>(std::make_unique<SPageCtx>());
    SPageCtx& ctx = check->Ctx();
    // Reset gives the fresh context the values for no page; the lines below then overwrite the
    // ones the record carries.
    ctx.Reset();
    ctx.m_hNotifyWnd = target.hNotifyWnd;
    // The main window reads only the outcome of its checks, never the page's text.
    ctx.m_bTextWanted = false;
    ctx.m_nGroupId = queued.nGroupId;
    ctx.m_nPageId = queued.nPageId;
    ctx.m_strDescr = std::move(queued.strDescr);
    ctx.m_strStartCheckMask = std::move(queued.strStartCheckMask);
    ctx.m_strStopCheckMask = std::move(queued.strStopCheckMask);
    ctx.m_tLastChecked = queued.tLastChecked;
    ctx.m_tLastModified = queued.tLastModified;
    ctx.m_dwCheckSum = queued.dwCheckSum;
    ctx.m_iStatus = queued.iStatus;
    ctx.m_dwErrorCode = queued.dwErrorCode;
    ctx.m_dwHttpStatusCode = queued.dwHttpStatusCode;
    check->MakeWorkerOrRefuse(target.hInternet, queued.url, target.pPrefs);
    return check;
}

CPageCheck::~CPageCheck()
{
    DropWorker();
}

void CPageCheck::DropWorker()
{
    if (!m_worker)
        return;
    if (IsRunning())
        CancelAndWait(INFINITE);
    // A worker is seen ended just before its thread signals its end object: that signal is its
    // thread's last touch of it.
    if (const HANDLE end = m_worker->GetHandle())
        WaitForSingleObject(end, INFINITE);
    // Cleared only while the context still names this worker, so a pointer set for another worker
    // stays.
    if (m_ctx->m_pUpdater == m_worker.get())
        m_ctx->m_pUpdater = nullptr;
    m_worker.reset();
}

void CPageCheck::MakeWorker(HINTERNET hInternet, const QString& url, CPreferences* pPrefs)
{
    // A previous worker is cancelled and waited for before the new one takes its place.
    DropWorker();
    m_worker = std::make_unique<CUpdater>(hInternet, m_ctx, url, pPrefs);
    m_ctx->m_pUpdater = m_worker.get();
}

void CPageCheck::MakeWorkerOrRefuse(HINTERNET hInternet, const QString& url, CPreferences* pPrefs)
{
    // An empty address and an address longer than INTERNET_MAX_URL_LENGTH both end as
    // ERROR_ADDRESS_TOO_LONG; the address is kept so Url() still reports it.
    if (url.isEmpty() || url.size() > static_cast<qsizetype>(INTERNET_MAX_URL_LENGTH)) {
        DropWorker();
        m_refusal = ERROR_ADDRESS_TOO_LONG;
        m_refusedUrl = url;
        return;
    }
    m_refusal = 0;
    m_refusedUrl.clear();
    MakeWorker(hInternet, url, pPrefs);
}

void CPageCheck::EndRefused()
{
    SPageCtx& ctx = *m_ctx;
    ctx.m_iStatus = statusError;
    ctx.m_dwErrorCode = m_refusal;
    ctx.m_dwHttpStatusCode = 0;
    ctx.m_strHtml.clear();
    // The checksum and the Last-Modified time are left untouched.
    ctx.m_tLastChecked = static_cast<DWORD>(taluvo::UnixTimeNow());
}

bool CPageCheck::Start()
{
    return m_worker && m_worker->Start();
}

bool CPageCheck::IsRunning() const
{
    return m_worker && !m_worker->IsStopped();
}

QString CPageCheck::Url() const
{
    return m_worker ? m_worker->GetUrl() : m_refusedUrl;
}

bool CPageCheck::CancelRequested() const
{
    return m_worker && m_worker->CancelAsked();
}

void CPageCheck::Cancel()
{
    // The cancel only asks: the worker writes the outcome, and a fetch that has decided it already
    // keeps it (its worker only has its thread to end).
    if (!m_worker || !m_worker->AskCancel())
        return;
    SPageCtx& ctx = *m_ctx;
    if (ctx.m_hSignalEvent.IsValid())
        SetEvent(ctx.m_hSignalEvent);
    m_worker->CancelUpdate();
}

bool CPageCheck::CancelAndWait(DWORD waitMs)
{
    if (!IsRunning())
        return true;
    Cancel();
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction keeps the elapsed time right even when GetTickCount wraps.
        const DWORD spent = GetTickCount() - start;
        if (waitMs != INFINITE && spent >= waitMs)
            return !IsRunning();
        // For example, with waitMs 120 and 100 ms spent, the slice is min(50, 20) = 20, so the
        // wait never runs past waitMs.
        const DWORD slice = waitMs == INFINITE ? kCancelRepeatMs : std::min(kCancelRepeatMs, waitMs - spent);
        if (m_worker->Wait(slice))
            return true;
        // The worker has not ended within the slice, so the cancel is asked again before the next
        // wait.
        Cancel();
    }
}

// The WinInet functions the program calls: sessions, connections and requests, reads and closes.
// The objects behind the handles are in InetObjects, the transfers in RequestEngine, the headers in
// Headers.
#include "platform/inet/InetObjects.h"

#include "platform/base/KernelObjects.h"

#include <QList>

#include <algorithm>
#include <cstring>
#include <utility>

using namespace taluvo::inet::detail;

// Only the three access types shown are accepted; any other fails before GlobalInit runs and
// before any session object is made. The proxy list and bypass string are read only for
// INTERNET_OPEN_TYPE_PROXY, so lpszProxy is ignored for the other two types.
HINTERNET InternetOpen(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy, LPCWSTR lpszProxyBypass, DWORD dwFlags)
{
    if (dwAccessType != INTERNET_OPEN_TYPE_PRECONFIG && dwAccessType != INTERNET_OPEN_TYPE_DIRECT
        && dwAccessType != INTERNET_OPEN_TYPE_PROXY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    GlobalInit();
    auto session = std::make_shared<Session>();
    session->agent = Narrow(lpszAgent);
    session->accessType = dwAccessType;
    session->async = (dwFlags & INTERNET_FLAG_ASYNC) != 0;
    if (dwAccessType == INTERNET_OPEN_TYPE_PROXY) {
        session->proxies = taluvo::inet::ParseProxyList(Wide(lpszProxy));
        session->bypass = Wide(lpszProxyBypass);
    }
    Register(session);
    return session->Handle();
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallback(HINTERNET hInternet, INTERNET_STATUS_CALLBACK lpfnCallback)
{
    std::shared_ptr<Object> object = Find(hInternet);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INTERNET_INVALID_STATUS_CALLBACK;
    }
    // The swap is atomic and gives back the callback that was set before. Connections and requests
    // copy their parent's callback when they are created, so a callback set here later does not
    // reach children that already exist.
    return object->callback.exchange(lpfnCallback);
}

BOOL InternetSetOption(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer, DWORD dwBufferLength)
{
    std::shared_ptr<Object> object = Find(hInternet);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (lpBuffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Options are changed under the registry lock, the same lock SetCaFile takes.
    std::lock_guard<std::mutex> guard(Reg().lock);
    Options& options = object->options;
    switch (dwOption) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT: {
        // A timeout needs at least a whole DWORD. memcpy reads it, so a caller's buffer need not
        // be aligned.
        if (dwBufferLength < sizeof(DWORD)) {
            SetLastError(ERROR_INTERNET_BAD_OPTION_LENGTH);
            return FALSE;
        }
        DWORD value;
        std::memcpy(&value, lpBuffer, sizeof(value));
        DWORD& field = dwOption == INTERNET_OPTION_CONNECT_TIMEOUT ? options.connectTimeout
            : dwOption == INTERNET_OPTION_SEND_TIMEOUT             ? options.sendTimeout
                                                                   : options.receiveTimeout;
        field = value;
        return TRUE;
    }
    case INTERNET_OPTION_PROXY_USERNAME:
    case INTERNET_OPTION_PROXY_PASSWORD: {
        // The buffer is read as a zero-terminated UTF-16 string.
        const QString text = QString::fromUtf16(static_cast<const char16_t*>(lpBuffer));
        (dwOption == INTERNET_OPTION_PROXY_USERNAME ? options.proxyUserName : options.proxyPassword) = text;
        return TRUE;
    }
    default:
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
}

HINTERNET InternetConnect(HINTERNET hInternet, LPCWSTR lpszServerName, INTERNET_PORT nServerPort, LPCWSTR lpszUserName,
    LPCWSTR lpszPassword, DWORD dwService, DWORD dwFlags, DWORD_PTR dwContext)
{
    // Returns null for a handle that is not registered as a session, a connection handle included.
    std::shared_ptr<Session> session = FindAs<Session>(hInternet, Kind::Session);
    if (!session)
        return nullptr;
    if (dwService != INTERNET_SERVICE_HTTP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    QString host = Wide(lpszServerName);
    // A bracketed IPv6 literal such as "[::1]" becomes "::1". The bare "[]" becomes empty and
    // fails just below.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty()) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    auto connect = std::make_shared<Connect>();
    connect->parent = session;
    connect->context = dwContext;
    // The connection takes a copy of the session's current callback; it does not stay linked to
    // it.
    connect->callback.store(session->callback.load());
    connect->host = host;
    connect->port = nServerPort;
    connect->userName = Wide(lpszUserName);
    connect->password = Wide(lpszPassword);
    Register(connect);
    NotifyHandleCreated(*connect);
    return connect->Handle();
}

HINTERNET HttpOpenRequest(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName, LPCWSTR lpszVersion,
    LPCWSTR lpszReferrer, LPCWSTR* lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR dwContext)
{
    std::shared_ptr<Connect> connect = FindAs<Connect>(hConnect, Kind::Connect);
    if (!connect)
        return nullptr;
    auto request = std::make_shared<Request>();
    request->parent = connect;
    request->session = std::static_pointer_cast<Session>(connect->parent);
    request->context = dwContext;
    request->callback.store(connect->callback.load());
    // A null or empty verb means GET, and a null or empty object name means "/".
    request->verb = lpszVerb && *lpszVerb ? Narrow(lpszVerb) : QByteArray("GET");
    request->object = lpszObjectName && *lpszObjectName ? Narrow(lpszObjectName) : QByteArray("/");
    request->flags = dwFlags;
    request->host = connect->host;
    // An invalid port on the connection picks a default from the request flags. With
    // INTERNET_FLAG_SECURE that is the HTTPS port (443); without it, the HTTP port (80).
    request->port = connect->port != INTERNET_INVALID_PORT_NUMBER
        ? connect->port
        : ((dwFlags & INTERNET_FLAG_SECURE) ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    request->userName = connect->userName;
    request->password = connect->password;
    if (lplpszAcceptTypes) {
        QList<QByteArray> types;
        for (LPCWSTR* type = lplpszAcceptTypes; *type; ++type)
            types.append(Narrow(*type));
        request->accept = types.join(", ");
    }
    if (lpszReferrer && *lpszReferrer)
        request->headers.push_back({ "Referer", Narrow(lpszReferrer) });
    Register(request);
    NotifyHandleCreated(*request);
    return request->Handle();
}

BOOL HttpSendRequestEx(HINTERNET hRequest, INTERNET_BUFFERSW* lpBuffersIn, INTERNET_BUFFERSW* lpBuffersOut,
    DWORD dwFlags, DWORD_PTR dwContext)
{
    std::shared_ptr<Request> request = FindAs<Request>(hRequest, Kind::Request);
    if (!request)
        return FALSE;
    std::unique_lock<std::mutex> guard(request->lock);
    // started is set under the lock, so a second send on the same request fails. The lock is then
    // released while the curl handle is made and configured.
    if (request->started) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    request->started = true;
    guard.unlock();
    CURL* easy = curl_easy_init();
    if (!easy) {
        guard.lock();
        // started is cleared, so a failed curl_easy_init leaves the request ready for another
        // send.
        request->started = false;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    request->easy = easy; // the transfers' thread's once handed over
    const DWORD setupError = ConfigureTransfer(*request);
    guard.lock();
    // A setup error does not fail this call. The request is marked ended with that error, and the
    // error reaches the caller through the operation started below.
    if (setupError) {
        request->ended = true;
        request->error = setupError;
    }
    QueueText(*request, INTERNET_STATUS_RESOLVING_NAME, request->host.toUtf8());
    if (taluvo::inet::IsAddressLiteral(request->host)) {
        // No lookup happens for an address literal; its notice is given all the same.
        request->noticedResolved = true;
        QueueText(*request, INTERNET_STATUS_NAME_RESOLVED, request->host.toUtf8());
    }
    // This call gives the notices queued so far, and those the transfer adds meanwhile: claimed
    // before the transfer starts, so its thread hands none of them to another thread.
    // (A close that came meanwhile may have claimed them, and the request is not counted then.)
    const bool claimed = ClaimNotices(*request);
    // A request already closed is not counted as running. served records that the count was
    // raised.
    if (!request->closed.load()) {
        request->served = true;
        CountRunning(+1);
    }
    guard.unlock();
    // If the handoff fails, each step above is undone under the lock: the started flag, the queued
    // notices, the notice claim and the running counts. The curl handle and header list are freed
    // after the lock is released.
    if (!HandToTransfers(request)) {
        guard.lock();
        request->started = false;
        request->notices.clear();
        request->noticedResolved = false;
        if (claimed) {
            request->noticesBusy = false;
            CountRunning(-1);
        }
        // The count is lowered only when served shows it was raised, and served is cleared at the
        // same time.
        if (std::exchange(request->served, false))
            CountRunning(-1);
        guard.unlock();
        curl_easy_cleanup(std::exchange(request->easy, nullptr));
        curl_slist_free_all(std::exchange(request->headerList, nullptr));
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    guard.lock();
    // StartOperation receives the held lock and whether the notices were claimed here.
    return StartOperation(*request, Op::Send, guard, claimed);
}

BOOL HttpEndRequest(HINTERNET hRequest, INTERNET_BUFFERSW* lpBuffersOut, DWORD dwFlags, DWORD_PTR dwContext)
{
    std::shared_ptr<Request> request = FindAs<Request>(hRequest, Kind::Request);
    if (!request)
        return FALSE;
    std::unique_lock<std::mutex> guard(request->lock);
    // The request must have been sent, and no other operation may be pending on it.
    if (!request->started || request->pending != Op::None) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    return StartOperation(*request, Op::End, guard);
}

BOOL InternetReadFileExA(HINTERNET hFile, INTERNET_BUFFERSA* lpBuffersOut, DWORD dwFlags, DWORD_PTR dwContext)
{
    if (lpBuffersOut == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<Request> request = FindAs<Request>(hFile, Kind::Request);
    if (!request)
        return FALSE;
    std::unique_lock<std::mutex> guard(request->lock);
    if (!request->started || request->pending != Op::None) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    // A null buffer counts as a request for zero bytes.
    const qsizetype want = lpBuffersOut->lpvBuffer ? lpBuffersOut->dwBufferLength : 0;
    const qsizetype available = request->body.size() - request->bodyPos;
    // The transfer is finished once it has ended and either the headers were complete or an error
    // was recorded.
    const bool finished = request->ended && (request->headersDone || request->error);
    // Data is served at once when a full buffer can be filled, when there is data but no room for
    // it, when the transfer is finished, or when partial data was flagged ready. Example: with
    // want 4096 and 1000 bytes unread, the call waits, unless partialReady is set, in which case
    // it returns the 1000 bytes.
    if ((want > 0 && available >= want) || (want == 0 && available > 0) || finished
        || (request->partialReady && available > 0)) {
        if (available > 0 && want == 0) {
            // This reports that unread data exists but the caller gave no room for it.
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        const qsizetype n = std::min(available, want);
        // A finished transfer with nothing left gives its error if it has one. Without an error it
        // returns TRUE with a length of 0, which marks the end of the data.
        if (n == 0 && request->error) {
            SetLastError(request->error);
            return FALSE;
        }
        if (n > 0)
            std::memcpy(lpBuffersOut->lpvBuffer, request->body.constData() + request->bodyPos, static_cast<size_t>(n));
        request->bodyPos += n;
        request->partialReady = false;
        lpBuffersOut->dwBufferLength = static_cast<DWORD>(n);
        // A paused transfer resumes once the unread bytes fall to kResumeAt or below.
        // WakeTransfers is called only after the request lock is released.
        const bool resume = request->paused && request->body.size() - request->bodyPos <= kResumeAt;
        if (resume)
            request->resumeWanted = true;
        guard.unlock();
        if (resume)
            WakeTransfers();
        return TRUE;
    }
    // At least 1 byte is asked for, so a zero-size read still waits for data or the end.
    request->readWant = std::max<qsizetype>(want, 1);
    const BOOL result = StartOperation(*request, Op::Read, guard);
    if (!result) {
        if (GetLastError() == ERROR_IO_PENDING)
            lpBuffersOut->dwBufferLength = 0;
        return FALSE;
    }
    // A read of a session without asynchronous mode has waited: the data is there now.
    guard.unlock();
    // The call repeats itself with the lock released, and the data-ready branch above serves the
    // bytes.
    return InternetReadFileExA(hFile, lpBuffersOut, dwFlags, dwContext);
}

BOOL InternetCloseHandle(HINTERNET hInternet)
{
    // Children are closed with their parent, the deepest first.
    std::vector<std::shared_ptr<Object>> closing;
    {
        Registry& reg = Reg();
        std::lock_guard<std::mutex> guard(reg.lock);
        const uintptr_t id = reinterpret_cast<uintptr_t>(hInternet);
        // An unknown or already closed handle fails without changing anything.
        if (!reg.objects.count(id)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The handle leaves its parent's list: a session lives as long as the program and opens a
        // connection for every check, so a list that kept the closed ones grew with every check.
        if (const std::shared_ptr<Object>& parent = reg.objects.find(id)->second->parent) {
            const auto siblings = reg.children.find(parent->id);
            if (siblings != reg.children.end()) {
                std::erase(siblings->second, id);
                if (siblings->second.empty())
                    reg.children.erase(siblings);
            }
        }
        // This walk is breadth-first from the closed handle. It gathers each descendant still
        // registered and drops each children list it visits, so no list is visited twice.
        std::vector<uintptr_t> order { id };
        for (size_t i = 0; i < order.size(); ++i) {
            const auto kids = reg.children.find(order[i]);
            if (kids == reg.children.end())
                continue;
            for (uintptr_t kid : kids->second) {
                if (reg.objects.count(kid))
                    order.push_back(kid);
            }
            reg.children.erase(kids);
        }
        // In reverse walk order, descendants come before their ancestors. Each one leaves the
        // registry while the lock is still held.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const auto found = reg.objects.find(*it);
            closing.push_back(found->second);
            reg.objects.erase(found);
        }
    }
    // CloseObject runs outside the registry lock. The closing vector keeps every object alive
    // until its close has finished.
    for (const std::shared_ptr<Object>& object : closing)
        CloseObject(object);
    return TRUE;
}

namespace taluvo::inet {

void SetCaFile(const QString& pemPath)
{
    std::lock_guard<std::mutex> guard(Reg().lock);
    // The CA file path is stored under the registry lock.
    Reg().caFile = pemPath;
}

int RunningRequests()
{
    std::lock_guard<std::mutex> guard(Running().lock);
    return Running().count;
}

bool WaitForRunningRequests(DWORD milliseconds)
{
    std::unique_lock<std::mutex> guard(Running().lock);
    // Returns true as soon as no request is running, and false if the time runs out first. The
    // predicate is checked before any wait, so a count already at zero returns at once, even with
    // 0 milliseconds.
    return Running().changed.wait_for(
        guard, std::chrono::milliseconds(milliseconds), [] { return Running().count == 0; });
}

} // namespace taluvo::inet

/*
 * Creates one libcurl share handle per session so that every transfer of the session reads and
 * writes the same in-memory cookies, with one mutex per kind of shared data that libcurl takes and
 * releases through the static Lock and Unlock callbacks. The callbacks find this object again
 * through the share's user data, so the object must stay at its address while the share lives.
 * When creating or configuring the share fails, the share is dropped and Attach still turns on
 * each transfer's own cookie engine.
 */
#include "platform/inet/CookieShare.h"

#include "platform/inet/InetObjects.h"

namespace taluvo::inet::detail {

CookieShare::CookieShare()
    : m_share(curl_share_init())
{
    if (!m_share) {
        Trace(kTraceErrors, QStringLiteral("WinInet - curl_share_init failed: cookies last one request.\n"));
        return;
    }
    // User data is set before the lock callbacks, since those callbacks cast it back to this
    // object.
    bool ok = curl_share_setopt(m_share, CURLSHOPT_USERDATA, this) == CURLSHE_OK;
    ok = ok && curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CookieShare::Lock) == CURLSHE_OK;
    ok = ok && curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CookieShare::Unlock) == CURLSHE_OK;
    ok = ok && curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK;
    if (!ok) {
        Trace(kTraceErrors, QStringLiteral("WinInet - curl_share_setopt failed: cookies last one request.\n"));
        curl_share_cleanup(m_share);
        m_share = nullptr;
    }
}

CookieShare::~CookieShare()
{
    if (m_share && curl_share_cleanup(m_share) != CURLSHE_OK)
        Trace(kTraceErrors, QStringLiteral("WinInet - curl_share_cleanup failed: a transfer still holds it.\n"));
}

bool CookieShare::Attach(CURL* easy) const
{
    // No file is read, and none is written (no cookie jar is named): the engine starts empty.
    bool ok = CurlOk(curl_easy_setopt(easy, CURLOPT_COOKIEFILE, ""), "curl_easy_setopt(CURLOPT_COOKIEFILE)");
    if (m_share)
        ok = CurlOk(curl_easy_setopt(easy, CURLOPT_SHARE, m_share), "curl_easy_setopt(CURLOPT_SHARE)") && ok;
    return ok;
}

void CookieShare::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
{
    static_cast<CookieShare*>(self)->m_locks.at(data).lock();
}

void CookieShare::Unlock(CURL*, curl_lock_data data, void* self)
{
    static_cast<CookieShare*>(self)->m_locks.at(data).unlock();
}

} // namespace taluvo::inet::detail

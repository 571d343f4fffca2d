// The cookies a session's answers set, kept in memory while the session lives and written nowhere.
// Every transfer of the session sends back those its address, path and scheme allow, and keeps
// those its answers (redirects included) set. Internal to platform/inet.
#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>

namespace taluvo::inet::detail {

class CookieShare {
public:
    CookieShare();
    // Only once no transfer of the session holds the share any more.
    ~CookieShare();
    CookieShare(const CookieShare&) = delete;
    CookieShare& operator=(const CookieShare&) = delete;

    // Turns the transfer's cookie engine on, over the session's cookies. False when libcurl
    // refused (the failure is traced).
    bool Attach(CURL* easy) const;

private:
    // libcurl's lock and unlock, called on whichever thread uses the share: transfers are set up on
    // their callers' threads, run on the transfers' thread, and freed there.
    static void Lock(CURL* easy, curl_lock_data data, curl_lock_access access, void* self);
    static void Unlock(CURL* easy, curl_lock_data data, void* self);

    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks; // one for each kind of data libcurl locks
    CURLSH* m_share = nullptr;
};

} // namespace taluvo::inet::detail

// The web server of the bench: nginx (a process of its own, so neither side's figures include it)
// speaking TLS 1.2 only, with gzip for who asks for it, under a certificate for every host name of
// the bench (*.<domain>) that a certificate authority made by the bench signed. The pages are
// static files answered whole each time: the server-side includes module is on, which drops
// Last-Modified and ETag as it does for a page made per request, so no check gets a 304.
// Its access log says when each answer was sent.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <sys/types.h>

namespace taluvo::bench {

class CPageSite {
public:
    // Makes the authority, the certificate and pages 1 to pages in folder, and starts nginx on
    // 127.0.0.1:port. Started() is false (and Error() says why) when any of it failed.
    CPageSite(const std::string& folder, const std::string& domain, int pages, int port);
    ~CPageSite();
    CPageSite(const CPageSite&) = delete;
    CPageSite& operator=(const CPageSite&) = delete;

    bool Started() const { return m_pid > 0; }
    const std::string& Error() const { return m_error; }
    // The authority's certificate, for the clients' trust store.
    std::string AuthorityFile() const { return m_folder + "/authority.pem"; }
    static std::string PagePath(int page) { return "/p" + std::to_string(page) + ".html"; }

    // The moment (ms since the epoch) each page was first answered with 200 at or after fromMs,
    // by page number, as the access log has it.
    std::map<int, int64_t> AnsweredSince(int64_t fromMs) const;

private:
    bool MakeCertificates(const std::string& domain);
    bool MakePages(int pages);
    bool Start(int port);

    std::string m_folder;
    std::string m_error;
    pid_t m_pid = -1;
};

} // namespace taluvo::bench

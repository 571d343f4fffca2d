#include "bench/network-delay/PageSite.h"

#include "bench/support/ChildProcess.h"
#include "bench/support/ProcessFigures.h"
#include "bench/support/RunningProgram.h"
#include "tests/support/LoopbackSockets.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace taluvo::bench {

namespace {

// Sixteen words, one for each value of the generator's top four bits.
constexpr const char* kWords[] = { "update", "price", "release", "notes", "weather", "market", "story", "report",
    "season", "council", "library", "garden", "station", "archive", "festival", "bulletin" };

// A page of about `bytes` of HTML, different for each page, as compressible as prose.
std::string PageText(int page, size_t bytes)
{
    std::string text = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Page " + std::to_string(page)
        + "</title></head>\n<body>\n";
    // A seed per page makes each page's text differ; each step of a 32-bit linear congruential
    // generator, wrapping mod 2^32, picks the next word from its top four bits. Paragraphs of 40
    // words end a sentence after every ninth word and are added until the size is reached, so a
    // page overshoots bytes by less than one paragraph.
    uint32_t state = 2166136261u ^ static_cast<uint32_t>(page);
    while (text.size() < bytes) {
        text += "<p>";
        for (int word = 0; word < 40; ++word) {
            state = state * 1664525u + 1013904223u;
            text += kWords[state >> 28];
            text += word % 9 == 8 ? ". " : " ";
        }
        text += std::to_string(state % 100000) + "</p>\n";
    }
    return text + "</body></html>\n";
}

} // namespace

CPageSite::CPageSite(const std::string& folder, const std::string& domain, int pages, int port)
    : m_folder(folder)
{
    if (MakeCertificates(domain) && MakePages(pages))
        Start(port);
}

CPageSite::~CPageSite()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        WaitForExit(m_pid, std::chrono::seconds(10));
    }
}

bool CPageSite::MakeCertificates(const std::string& domain)
{
    const std::string f = m_folder + "/";
    // The wildcard subject name covers every host name under domain, so one certificate serves all
    // the bench's hosts.
    std::ofstream(f + "site.ext") << "subjectAltName=DNS:*." << domain << "\nbasicConstraints=CA:FALSE\n"
                                  << "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n";
    // Authority, then key and request, then signing; && stops at the first failure. -nodes leaves
    // the keys unencrypted so nginx reads them without a passphrase.
    const bool made
        = RunQuiet({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
              "/CN=Network delay bench authority", "-keyout", f + "authority.key", "-out", f + "authority.pem" })
            == 0
        && RunQuiet({ "openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=*." + domain, "-keyout",
               f + "site.key", "-out", f + "site.csr" })
            == 0
        && RunQuiet({ "openssl", "x509", "-req", "-in", f + "site.csr", "-CA", f + "authority.pem", "-CAkey",
               f + "authority.key", "-CAcreateserial", "-days", "2", "-extfile", f + "site.ext", "-out",
               f + "site.pem" })
            == 0;
    if (!made)
        m_error = "openssl could not make the certificates";
    return made;
}

bool CPageSite::MakePages(int pages)
{
    const std::string root = m_folder + "/pages";
    ::mkdir(root.c_str(), 0755);
    // 20 KB, 50 KB and 100 KB in turn: the size of a news or shop page's HTML.
    constexpr size_t kSizes[] = { 20000, 50000, 100000 };
    // page % 3 picks the size: page 1 gets 50000 bytes, page 2 100000, page 3 20000.
    for (int page = 1; page <= pages; ++page) {
        std::ofstream file(root + PagePath(page));
        file << PageText(page, kSizes[page % 3]);
        // A failed mkdir shows up here too, as a file that could not be opened.
        if (!file) {
            m_error = "the pages could not be written";
            return false;
        }
    }
    return true;
}

bool CPageSite::Start(int port)
{
    const std::string f = m_folder + "/";
    std::ofstream config(f + "nginx.conf");
    // daemon off keeps nginx in the foreground, so m_pid is the process to wait for and signal;
    // the times log format writes the lines AnsweredSince parses.
    config << "daemon off;\nuser root;\nworker_processes 2;\npid " << f << "nginx.pid;\nerror_log " << f
           << "error.log;\nevents { worker_connections 4096; }\nhttp {\n"
           << "  default_type text/html;\n  types { text/html html; }\n"
           << "  log_format times '$msec $status $request_uri';\n  access_log " << f << "access.log times;\n"
           << "  client_body_temp_path " << f << "body;\n  proxy_temp_path " << f << "proxy;\n"
           << "  fastcgi_temp_path " << f << "fastcgi;\n  uwsgi_temp_path " << f << "uwsgi;\n"
           << "  scgi_temp_path " << f << "scgi;\n"
           << "  keepalive_timeout 65;\n  keepalive_requests 10000;\n"
           << "  gzip on;\n  gzip_types text/html;\n  ssi on;\n"
           << "  server {\n    listen 127.0.0.1:" << port << " ssl;\n"
           << "    ssl_certificate " << f << "site.pem;\n    ssl_certificate_key " << f << "site.key;\n"
           << "    ssl_protocols TLSv1.2;\n    ssl_session_cache shared:bench:10m;\n"
           << "    root " << f << "pages;\n  }\n}\n";
    config.close();
    m_pid = SpawnQuiet({ "nginx", "-p", m_folder, "-e", f + "error.log", "-c", f + "nginx.conf" });
    // The wait ends early either when nginx exits (reaped by waitpid) or when a connection
    // succeeds; the last waitpid tells the two apart, since a reaped child no longer gives 0.
    const bool up = m_pid > 0
        && WaitFor(
            [&] {
                if (::waitpid(m_pid, nullptr, WNOHANG) != 0)
                    return true;
                const int fd = taluvo::test::ConnectToLoopback(port);
                if (fd < 0)
                    return false;
                ::close(fd);
                return true;
            },
            std::chrono::seconds(10), std::chrono::milliseconds(20))
        && ::waitpid(m_pid, nullptr, WNOHANG) == 0;
    if (!up) {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        m_pid = -1;
        m_error = "nginx did not start (see " + f + "error.log)";
    }
    return up;
}

// Reads the whole log on every call. A line such as "12.345 200 /p7.html" gives page 7 at 12345
// ms; lines that are not 200, are older than fromMs or name no page file are skipped, and emplace
// keeps a page's first line in log order.
std::map<int, int64_t> CPageSite::AnsweredSince(int64_t fromMs) const
{
    std::map<int, int64_t> answered;
    std::ifstream log(m_folder + "/access.log");
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        double seconds = 0;
        int status = 0;
        std::string uri;
        if (!(fields >> seconds >> status >> uri) || status != 200)
            continue;
        const auto ms = static_cast<int64_t>(seconds * 1000.0);
        int page = 0;
        if (ms < fromMs || std::sscanf(uri.c_str(), "/p%d.html", &page) != 1)
            continue;
        answered.emplace(page, ms);
    }
    return answered;
}

} // namespace taluvo::bench

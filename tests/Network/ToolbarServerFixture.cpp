/*
 * Helpers shared by the toolbar server tests: reading the work-mode setting under its lock,
 * building the frames a toolbar should hear and the request it sends, and watching raw loopback
 * connections, within 60 seconds, to see whether the server greeted, kept or closed them.
 * WaitForFates and OpenOnceClosed check only connections not yet settled, in 200 ms polls.
 */
#include "tests/Network/ToolbarServerFixture.h"
#include "tests/support/LoopbackSockets.h"

using nettest::MakeFrame;

TRACE_MODULE("ToolbarServerTest");

namespace toolbarserver {

int WorkMode()
{
    CMutexLocker lock(g_prefs.m_mutex);
    return g_prefs.GetParam(kWorkMode)->GetInt();
}

Frame Mode(DWORD mode)
{
    return { MSG_WORK_MODE, mode, QByteArray() };
}
Frame Resp(DWORD added)
{
    return { MSG_RESP_ADD_URL, added, QByteArray() };
}

QByteArray Request(DWORD group, const QByteArray& url)
{
    return MakeFrame(MSG_REQ_ADD_URL, group, url + '\0');
}

int RawConnect(WORD port)
{
    return taluvo::test::ConnectToLoopback(port);
}

Fates WaitForFates(const std::vector<int>& fds, bool untilClosed)
{
    Fates fates;
    std::vector<bool> decided(fds.size(), false);
    std::vector<bool> greeted(fds.size(), false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t open = fds.size();
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        for (const size_t i : taluvo::test::PollUndecided(fds, decided, 200)) {
            char buffer[4096];
            const ssize_t n = ::recv(fds[i], buffer, sizeof buffer, 0);
            // Any bytes count as a greeting; with untilClosed the connection stays watched and
            // counts as closed once its end comes.
            if (n > 0) {
                greeted[i] = true;
                if (!untilClosed) {
                    decided[i] = true;
                    ++fates.greeted;
                    fates.kept.push_back(fds[i]);
                    --open;
                }
                continue;
            }
            // A recv of 0 or an error settles the connection as closed.
            decided[i] = true;
            --open;
            if (greeted[i] && !untilClosed)
                continue;
            ++fates.closed;
        }
    }
    return fates;
}

std::vector<int> OpenOnceClosed(const std::vector<int>& fds, size_t count)
{
    std::vector<int> open = fds;
    size_t closed = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (closed < count && std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> polls;
        polls.reserve(open.size());
        for (int fd : open)
            polls.push_back({ fd, POLLIN, 0 });
        // A timeout or poll error just polls again until the deadline.
        if (::poll(polls.data(), polls.size(), 200) <= 0)
            continue;
        std::vector<int> still;
        for (const pollfd& p : polls) {
            char buffer[4096];
            // Data read here is thrown away and the connection kept; only a ready socket whose
            // recv gives 0 or an error is closed and counted.
            if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && ::recv(p.fd, buffer, sizeof buffer, 0) <= 0) {
                ::close(p.fd);
                ++closed;
            } else {
                still.push_back(p.fd);
            }
        }
        open.swap(still);
    }
    return open;
}

void CloseAll(std::vector<int>& fds)
{
    for (int fd : fds)
        ::close(fd);
    fds.clear();
}

} // namespace toolbarserver

void ToolbarServerTest::Sql(const char* sql)
{
    AUTO_DB_LOCKER();
    m_db.execDML(sql);
}

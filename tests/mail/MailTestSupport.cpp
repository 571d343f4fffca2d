/*
 * Provides the outside peers of the mail tests. RunOracle pipes a JSON request to a Python script
 * and parses its JSON answer, and Hex and FromHex carry raw bytes through that JSON. SmtpServer
 * spawns a Python SMTP server, holding a pipe as its standard input; it reads the listening port
 * from a file the server writes, and reads received messages back from a JSON-lines file.
 * ScriptedServer listens on a loopback port and runs a test's script against one accepted
 * connection in its own thread, through a ScriptPeer that buffers the socket into lines. Join or
 * the destructor must end that thread before the server's state is read or freed.
 */
#include "tests/mail/MailTestSupport.h"

#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

// Passed to posix_spawn so the server runs with the test's environment.
extern char** environ;

namespace mailtest {
namespace {

// posix_spawn does no PATH search, so the interpreter is named by its absolute path.
const QString kPython = QStringLiteral("/usr/bin/python3");

QString Script(const char* name)
{
    // TALUVO_MAIL_TEST_DIR must expand to a string literal for this concatenation to compile.
    return QStringLiteral(TALUVO_MAIL_TEST_DIR "/") + QString::fromLatin1(name);
}

} // namespace

QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray FromHex(const QString& hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

QJsonDocument RunOracle(const QJsonObject& request)
{
    QProcess process;
    process.start(kPython, { Script("oracle.py") });
    // Failing to start within 10 s, running past 30 s, or exiting nonzero each give a null
    // document; only the last two print the script's standard error.
    if (!process.waitForStarted(10000))
        return {};
    process.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // Closing standard input marks the end of the request.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        fprintf(stderr, "oracle failed: %s\n", process.readAllStandardError().constData());
        return {};
    }
    // Output that is not valid JSON also gives a null document.
    return QJsonDocument::fromJson(process.readAllStandardOutput());
}

SmtpServer::SmtpServer(const QStringList& options)
{
    // counter gives each server in the process its own output file below the test home,
    // smtp-1.jsonl, smtp-2.jsonl and so on. It is a plain static int with no lock.
    static int counter = 0;
    m_outPath = QString::fromStdString(taluvo::test::HomeDir()) + QStringLiteral("/smtp-%1.jsonl").arg(++counter);
    // Removed first so Messages never reads records left by an earlier run of the same file.
    QFile::remove(m_outPath);
    // The server's standard output goes to this file; its first line carries the READY message.
    const std::string said = m_outPath.toStdString() + ".said";
    std::vector<std::string> arguments { kPython.toStdString(), Script("smtp_server.py").toStdString(), "--out",
        m_outPath.toStdString() };
    for (const QString& option : options)
        arguments.push_back(option.toStdString());
    // argv points into the strings of arguments, so arguments must live until the spawn. The array
    // ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int input[2];
    // O_CLOEXEC keeps both pipe ends out of the child except the copy that dup2 places on
    // descriptor 0, since dup2 does not carry the flag over. If the pipe cannot be made, no server
    // starts and Started stays false.
    if (::pipe2(input, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    // The parent's read end is closed just above, so m_input is the only way into the server's
    // standard input.
    m_input = input[1];
    // If the spawn failed, m_input is still set and the destructor closes it.
    if (m_pid < 0)
        return;
    // The server says where it listens once it does; bounded by the wait.
    std::string line;
    taluvo::test::WaitUntil(
        [&] {
            line = taluvo::test::ReadFile(said);
            return line.find('\n') != std::string::npos;
        },
        std::chrono::seconds(20));
    // Expects a first line "READY <port>": substr(6) skips "READY ", and stoul reads the digits up
    // to the newline, so "READY 2525" gives port 2525. Anything else, including no line within 20
    // s, leaves m_port at 0.
    if (line.rfind("READY ", 0) == 0)
        m_port = static_cast<uint16_t>(std::stoul(line.substr(6)));
    else
        fprintf(stderr, "SMTP server did not start: output \"%s\"\n", line.c_str());
}

SmtpServer::~SmtpServer()
{
    // Closing the pipe first asks the server to stop. It then gets 10 s to exit before SIGKILL,
    // and waitpid reaps it in either case.
    if (m_input >= 0)
        ::close(m_input);
    if (m_pid < 0)
        return;
    int status = 0;
    if (!taluvo::test::WaitUntil(
            [&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, std::chrono::seconds(10))) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
}

std::vector<SmtpServer::Received> SmtpServer::Messages() const
{
    std::vector<Received> result;
    QFile file(m_outPath);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // Each nonblank line is one record holding from, to and base64 data. A line that is not JSON
    // gives a Received with empty fields rather than an error.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        Received received;
        received.from = record.value(QStringLiteral("from")).toString();
        for (const auto& to : record.value(QStringLiteral("to")).toArray())
            received.to.append(to.toString());
        received.data = QByteArray::fromBase64(record.value(QStringLiteral("data")).toString().toLatin1());
        result.push_back(received);
    }
    return result;
}

void ScriptPeer::Send(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of SIGPIPE. On an
        // error or a zero return the unsent rest is dropped and the script goes on.
        const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string ScriptPeer::ReadLine(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        // Lines already buffered are returned before the socket is polled again, so one recv that
        // brought several lines serves several calls.
        const size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            // Lines ending in CRLF and in a bare LF both lose their ending. Every returned line is
            // also appended to lines.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            return line;
        }
        // The remaining time is recomputed from one deadline on each turn, so a line that arrives
        // in parts does not stretch the bound.
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd fd { m_fd, POLLIN, 0 };
        // An error or time-out of poll returns empty without marking the peer closed; only recv
        // returning zero or an error does that.
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            m_bClosed = true; // its end, or its reset
            return {};
        }
        m_buffer.append(buffer, static_cast<size_t>(n));
    }
}

bool ScriptPeer::WaitForClose(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Each ReadLine gets only the time that is left. The loop returns true as soon as recv has
    // reported the end or an error.
    while (!m_bClosed) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        ReadLine(left);
    }
    return true;
}

std::string ScriptPeer::ReadData(std::chrono::milliseconds bound)
{
    std::string data;
    for (;;) {
        // Whether a line was read is judged by lines growing, because an empty string is also a
        // real line, such as a blank line in the data. On a time-out or a close, the data gathered
        // so far is returned without a final period.
        const size_t before = lines.size();
        const std::string line = ReadLine(bound);
        if (lines.size() == before)
            return data;
        // Each line goes back with CRLF, so the result reads as it came over the wire, with no
        // dots removed.
        data += line + "\r\n";
        if (line == ".")
            return data;
    }
}

void ScriptPeer::Pause(std::chrono::milliseconds delay)
{
    std::this_thread::sleep_for(delay);
}

void ScriptPeer::Close()
{
    // Setting m_fd to -1 makes a second Close do nothing, as when the thread closes the peer after
    // a script has already closed it.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

ScriptedServer::ScriptedServer(std::function<void(ScriptPeer&)> script, int receiveBuffer)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A value of 0 or less keeps the system's default buffer.
    if (receiveBuffer > 0)
        ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // The zeroed address has port 0, so the system picks a free port, which getsockname reads back
    // below.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::system_error(errno, std::generic_category(), "binding the scripted server");

    socklen_t len = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &len);
    m_port = ntohs(address.sin_port);
    ::listen(m_listener, 4);
    // The thread polls every 100 ms so that m_stop, set by the destructor, can end the wait when
    // no client ever connects. It accepts only one connection.
    m_thread = std::thread([this, script = std::move(script)] {
        pollfd fd { m_listener, POLLIN, 0 };
        while (!m_stop && ::poll(&fd, 1, 100) == 0) { }
        if (m_stop)
            return;
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        // TCP_NODELAY sends each scripted reply at once instead of merging small writes.
        const int one = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ScriptPeer peer(connection);
        script(peer);
        peer.Close();
        // Written only by this thread. Join reads m_lines after join, which orders the write
        // before the read.
        m_lines = peer.lines;
    });
}

ScriptedServer::~ScriptedServer()
{
    // m_stop ends only the wait for a connection. A script that is already running is waited for
    // by the join.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
}

std::vector<std::string> ScriptedServer::Join()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_lines;
}

} // namespace mailtest

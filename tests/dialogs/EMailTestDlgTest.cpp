// The e-mail test dialog against a real SMTP server (aiosmtpd on a free port) and scripted peers:
// the dialogue shown line by line, the progress of a long message, the refusals before anything is
// sent, a server that wants a login, a dead one and one that never finishes its greeting.
#include "tests/dialogs/OptionsSheetTestSupport.h"

#include "tests/mail/MailTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include "dialogs/EMailTestDlg.h"
#include "dialogs/TraceSmtp.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace taluvo::test {
namespace {

namespace uitest = taluvo::ui::test;

struct STryResult {
    QString output;
    QString progress;
};

class EMailTestDialog : public DialogTest {
protected:
    void Fill(CEMailTestDlg& dlg, const QString& message = QStringLiteral("Simple text"))
    {
        dlg.m_strSmtpServer = QStringLiteral("127.0.0.1");
        dlg.m_strFromName = QStringLiteral("Taluvo");
        dlg.m_strFromAddress = QStringLiteral("me@example.org");
        dlg.m_strToName = QStringLiteral("Taluvo");
        dlg.m_strToAddress = QStringLiteral("me@example.org");
        dlg.m_strSubject = QStringLiteral("This is a test message from Taluvo");
        dlg.m_strMessage = message;
    }
    // Presses Try and waits, the dialog answering meanwhile, for the try's end.
    static void PressTry(CEMailTestDlg& dlg, HWND dialog)
    {
        ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_TEST_TRY, BN_CLICKED), 0);
        QDeadlineTimer deadline(60000);
        while (dlg.IsSending() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
        }
        EXPECT_FALSE(dlg.IsSending());
    }
    // Runs the dialog, points it at the port and presses Try once (with edit applied to the
    // fields first); what the output and progress fields show when the try has ended.
    STryResult Try(CEMailTestDlg& dlg, uint16_t port, const std::function<void(HWND)>& edit = {})
    {
        STryResult result;
        dlg.m_nPort = port;
        uitest::ScopedDialogHook hook([&](HWND dialog, WORD id) {
            ASSERT_EQ(id, IDD_EMAIL_TEST);
            if (edit)
                edit(dialog);
            PressTry(dlg, dialog);
            result.output = ::GetDlgItemText(dialog, IDC_TEST_OUTPUT);
            result.progress = ::GetDlgItemText(dialog, IDC_TEST_PROGRESS);
            ::SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(dlg.DoModal(nullptr), IDCANCEL);
        return result;
    }
    static uint16_t DeadPort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::system_error(errno, std::generic_category(), "binding a loopback port");

        socklen_t len = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
        ::close(fd);
        return ntohs(address.sin_port);
    }
};

// Every line of the log starts with a time stamp.
QStringList LogLines(const QString& output)
{
    return output.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

TEST_F(EMailTestDialog, SendsThroughARealServerAndShowsTheWholeDialogue)
{
    mailtest::SmtpServer server;
    ASSERT_TRUE(server.Started());
    CEMailTestDlg dlg;
    Fill(dlg);
    // A message of several kilobytes shows its progress.
    const QString longText = QString(QStringLiteral("0123456789 ")).repeated(400);
    const STryResult result
        = Try(dlg, server.Port(), [&](HWND dialog) { ::SetDlgItemText(dialog, IDC_TEST_MESSAGE, longText); });

    EXPECT_EQ(m_messages, std::vector<QString> { QStringLiteral("Congratulations: E-mail was SUCCESSFULLY send.") });
    const QStringList lines = LogLines(result.output);
    const QRegularExpression stamped(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] SMTP (Command|Response): "));
    QStringList commands;
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("SMTP Command: ")))
            commands << line.section(QStringLiteral("SMTP Command: "), 1).section(QLatin1Char(' '), 0, 0);
    }
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(stamped.match(lines.first()).hasMatch()) << lines.first().toStdString();
    // HELO (never EHLO), the envelope, the message and QUIT; the greeting is not shown.
    EXPECT_EQ(commands.first(), QStringLiteral("HELO"));
    EXPECT_TRUE(commands.contains(QStringLiteral("MAIL")));
    EXPECT_TRUE(commands.contains(QStringLiteral("RCPT")));
    EXPECT_TRUE(commands.contains(QStringLiteral("DATA")));
    EXPECT_EQ(commands.last(), QStringLiteral("QUIT"));
    EXPECT_FALSE(result.output.contains(QStringLiteral("220 ")));
    EXPECT_TRUE(result.output.contains(QStringLiteral("Subject: This is a test message from Taluvo")));
    EXPECT_TRUE(result.output.contains(QStringLiteral("SMTP Response: 250 Message accepted")));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Sending \\d+ \\(\\d+\\) KBytes$")).match(result.progress).hasMatch())
        << result.progress.toStdString();
    EXPECT_GE(result.progress.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0).toInt(), 4);

    const auto received = server.Messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].from, QStringLiteral("me@example.org"));
    EXPECT_EQ(received[0].to, QStringList { QStringLiteral("me@example.org") });
    EXPECT_TRUE(received[0].data.contains("0123456789 0123456789"));
}

// The test reaches the sender only: what its caller found wrong with the alerts' recipients stands
// above the log from the start and beside the success.
TEST_F(EMailTestDialog, ANoteOnTheRecipientsIsShownBeforeTheLogAndWithTheSuccess)
{
    mailtest::SmtpServer server;
    ASSERT_TRUE(server.Started());
    CEMailTestDlg dlg;
    Fill(dlg);
    dlg.m_strRecipientsNote = QStringLiteral("The recipients file \"/r.csv\" holds no usable recipient.\nLine 1: x");
    const STryResult result = Try(dlg, server.Port());
    EXPECT_TRUE(result.output.startsWith(
        QStringLiteral("The recipients file \"/r.csv\" holds no usable recipient.\r\nLine 1: x\r\n\r\n[")))
        << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(QStringLiteral("SMTP Response: 250 Message accepted")));
    EXPECT_EQ(m_messages,
        std::vector<QString> { QStringLiteral("Congratulations: E-mail was SUCCESSFULLY send.\n\nThe test went to the "
                                              "From address; change alerts go to the recipients file.\nThe recipients "
                                              "file \"/r.csv\" holds no usable recipient.\nLine 1: x") });
    EXPECT_EQ(m_boxIcons, std::vector<UINT> { MB_ICONWARNING });
}

TEST_F(EMailTestDialog, AnEmptyMessageIsSentAndTwoTriesFollowEachOther)
{
    mailtest::SmtpServer server;
    ASSERT_TRUE(server.Started());
    CEMailTestDlg dlg;
    Fill(dlg, QString());
    STryResult second;
    dlg.m_nPort = server.Port();
    uitest::ScopedDialogHook hook([&](HWND dialog, WORD) {
        PressTry(dlg, dialog);
        PressTry(dlg, dialog);
        second.output = ::GetDlgItemText(dialog, IDC_TEST_OUTPUT);
        ::SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    EXPECT_EQ(m_messages, std::vector<QString>(2, QStringLiteral("Congratulations: E-mail was SUCCESSFULLY send.")));
    EXPECT_EQ(server.Messages().size(), 2u);
    EXPECT_EQ(second.output.count(QStringLiteral("SMTP Command: HELO")), 2);
}

TEST_F(EMailTestDialog, FieldsAreCheckedBeforeAnythingIsSent)
{
    struct SCase {
        int field;
        const char* text;
        const char* box;
    };
    const SCase cases[] = {
        { IDC_TEST_SMTP_SERVER, "", "Error.: Field \"SMTP Server\" is empty" },
        { IDC_TEST_FROM_ADDRESS, "me at example.org", "Error.: Invalid email \"From Address\"" },
        { IDC_TEST_FROM_ADDRESS, "m!e@example.org", "Error.: Invalid email \"From Address\"" },
        { IDC_TEST_TO_ADDRESS, "", "Error.: Invalid email \"To Address\"" },
    };
    const uint16_t dead = DeadPort();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.box);
        m_messages.clear();
        CEMailTestDlg dlg;
        Fill(dlg);
        const STryResult result
            = Try(dlg, dead, [&](HWND dialog) { ::SetDlgItemText(dialog, c.field, QString::fromUtf8(c.text)); });
        EXPECT_EQ(m_messages, std::vector<QString> { QString::fromUtf8(c.box) });
        EXPECT_EQ(m_boxIcons, std::vector<UINT>(m_boxIcons.size(), MB_ICONERROR));
        EXPECT_TRUE(result.output.isEmpty()) << result.output.toStdString();
        m_boxIcons.clear();
    }
}

TEST_F(EMailTestDialog, AServerThatWantsALoginRefusesTheMessageAndSaysWhy)
{
    mailtest::SmtpServer server({ QStringLiteral("--auth"), QStringLiteral("user:secret") });
    ASSERT_TRUE(server.Started());
    CEMailTestDlg dlg;
    Fill(dlg);
    const STryResult result = Try(dlg, server.Port());
    EXPECT_EQ(m_messages, std::vector<QString> { QStringLiteral("Error.: Unable to send message") });
    // The refusal is in the log, as the server's reply and as an error line.
    const QStringList lines = LogLines(result.output);
    bool errorLine = false;
    for (const QString& line : lines)
        errorLine = errorLine || (line.contains(QStringLiteral("] Error: 530")));
    EXPECT_TRUE(errorLine) << result.output.toStdString();
    EXPECT_TRUE(server.Messages().empty());
}

TEST_F(EMailTestDialog, ADeadServerCannotBeReachedAndTheLogStaysEmpty)
{
    CEMailTestDlg dlg;
    Fill(dlg);
    const STryResult result = Try(dlg, DeadPort());
    EXPECT_EQ(m_messages, std::vector<QString> { QStringLiteral("Error.: Unable connect to SMTP server") });
    EXPECT_TRUE(result.output.isEmpty()) << result.output.toStdString();
}

TEST_F(EMailTestDialog, AGreetingThatNeverEndsEndsTheTryWithinTheReplyDeadline)
{
    // The server keeps sending continuation lines of its greeting, far longer than the client's
    // receive time-out, and only then the last line.
    constexpr int kLines = 60;
    std::atomic<bool> tryOver { false };
    std::atomic<int> sentWhenOver { -1 };
    mailtest::ScriptedServer server([&](mailtest::ScriptPeer& peer) {
        int sent = 0;
        for (; sent < kLines && !tryOver; ++sent) {
            peer.Send("220-still greeting\r\n");
            peer.Pause(std::chrono::milliseconds(500));
        }
        sentWhenOver = tryOver ? sent : -1;
        peer.Send("220 ready\r\n");
        peer.ReadLine(std::chrono::seconds(2));
    });
    CEMailTestDlg dlg;
    Fill(dlg);
    const STryResult result = Try(dlg, server.Port());
    tryOver = true;
    const std::vector<std::string> heard = server.Join();
    EXPECT_EQ(m_messages, std::vector<QString> { QStringLiteral("Error.: Unable connect to SMTP server") });
    // The try ended while the greeting was still coming, and no HELO was ever sent.
    EXPECT_GT(sentWhenOver.load(), 0);
    EXPECT_LT(sentWhenOver.load(), kLines);
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(result.output.contains(QStringLiteral("HELO")));
    EXPECT_TRUE(result.output.contains(QStringLiteral("] Error: 220-still greeting"))) << result.output.toStdString();
}

// Ending the dialog in any way while a server holds its answer stops the test at once: the dialog
// does not wait for the server, and the server sees the connection close with no QUIT before it.
// The client is given a receive time-out far above the server's wait, so only the dialog's stop
// can close the connection while the server holds its answer; the server's bound only ends a run
// that hangs.
TEST_F(EMailTestDialog, EndingTheDialogStopsATestUnderWay)
{
    constexpr auto kServerWait = std::chrono::seconds(30);
    struct SCase {
        const char* how;
        UINT message;
        WPARAM wParam;
        INT_PTR result;
    };
    const SCase cases[] = {
        { "OK", WM_COMMAND, IDOK, IDOK },
        { "Cancel", WM_COMMAND, IDCANCEL, IDCANCEL },
        { "closing", WM_CLOSE, 0, IDCANCEL },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.how);
        std::atomic<bool> holding { false };
        std::atomic<bool> closed { false };
        mailtest::ScriptedServer server([&](mailtest::ScriptPeer& peer) {
            peer.Send("220 slow\r\n");
            peer.ReadLine();
            peer.Send("250 hello\r\n");
            peer.ReadLine();
            holding = true;
            closed = peer.WaitForClose(kServerWait);
        });
        CEMailTestDlg dlg;
        Fill(dlg);
        dlg.m_nPort = server.Port();
        dlg.m_nReceiveTimeout = static_cast<int>(10 * kServerWait.count());
        uitest::ScopedDialogHook hook([&](HWND dialog, WORD) {
            ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDC_TEST_TRY, BN_CLICKED), 0);
            ASSERT_TRUE(dlg.IsSending());
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDC_TEST_TRY)));
            ASSERT_TRUE(taluvo::test::WaitUntil([&] { return holding.load(); }, std::chrono::seconds(30)));
            ::SendMessage(dialog, c.message, c.wParam, 0);
        });
        EXPECT_EQ(dlg.DoModal(nullptr), c.result);
        EXPECT_FALSE(dlg.IsSending());
        const std::vector<std::string> heard = server.Join();
        ASSERT_TRUE(closed.load()) << "the connection stayed open while the server held its answer";
        // HELO and MAIL, and nothing after MAIL: no QUIT before the close.
        ASSERT_EQ(heard.size(), 2u);
        EXPECT_EQ(heard[1].substr(0, 4), "MAIL");
        EXPECT_TRUE(m_messages.empty());
    }
}

TEST_F(EMailTestDialog, LogLinesAreWholeAndStamped)
{
    struct SCase {
        const char* text;
        const char* shown;
    };
    // Line ends made CR LF, a final one added, leading blanks and line ends and trailing blanks
    // dropped; nothing for an empty text.
    const SCase cases[] = {
        { "abc", "abc\r\n" },
        { "a\nb\rc\r\n", "a\r\nb\r\nc\r\n" },
        { "  \r\n  x", "x\r\n" },
        { "", "" },
        { "\r\n", "" },
        { "   ", "" },
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        QString shown;
        CTraceSmtp client([&](const QString& lines) { shown += lines; }, {});
        client.AppendOutput(QString::fromUtf8(c.text));
        EXPECT_EQ(shown.toStdString(), std::string(c.shown));
    }
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\]$")).match(CTraceSmtp::TimeStamp()).hasMatch());
}

} // namespace
} // namespace taluvo::test

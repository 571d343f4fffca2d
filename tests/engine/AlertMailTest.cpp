// The alert e-mail of an updated page as a real mail server receives it and the reader's mail
// program (Python's email package) decodes it.
#include "engine/Alerts.h"

#include "core/prefs/Preferences.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/mail/MailTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <QJsonArray>

#include <gtest/gtest.h>

TEST(AlertMail, ALongPageAddressReachesTheReaderWhole)
{
    mailtest::SmtpServer server;
    ASSERT_TRUE(server.Started());
    SMailAlertSettings settings;
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = server.Port();
    settings.fromAddress = QStringLiteral("watcher@example.com");
    settings.recipients = { { "one@example.com", "One" } };
    // Addresses full of the characters a line may be broken after, one longer than a line of the
    // transport itself, and one with line breaks that would start lines of their own.
    const QStringList urls = {
        QStringLiteral("http://www.example-shop.com/catalogue/garden-tools/spades.html?sort=price;page=2&view=list"),
        QStringLiteral("http://example.com/") + QString(1200, QLatin1Char('a')) + QStringLiteral(".html"),
        QStringLiteral("http://example.com/short"),
        QStringLiteral("http://example.com/a\r\n\r\nForged: yes\r\n.\r\n"),
    };
    const QStringList shown = { urls[0], urls[1], urls[2], QStringLiteral("http://example.com/a Forged: yes . ") };
    for (const QString& url : urls)
        EXPECT_EQ(SendUpdateMail(settings, url), 0) << url.toStdString();
    const auto received = server.Messages();
    ASSERT_EQ(received.size(), static_cast<size_t>(urls.size()));
    QJsonArray messages;
    for (const auto& message : received)
        messages.append(mailtest::Hex(message.data));
    const QJsonDocument parsed = mailtest::RunOracle({ { "op", "parse" }, { "messages", messages } });
    ASSERT_TRUE(parsed.isArray());
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QJsonObject message = parsed.array().at(i).toObject();
        EXPECT_TRUE(message.value("defects").toArray().isEmpty()) << i;
        // The text ends with the message's own line end.
        QString text = message.value("parts").toArray().at(0).toObject().value("text").toString();
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        EXPECT_EQ(text.toStdString(), ("Page \"" + shown[i] + "\" was updated.").toStdString());
    }
}

// Display names of any length from the recipients file reach a server that holds to the 998
// characters of a line (aiosmtpd answers "500 Line too long" past them), and the reader's mail
// program, with its strict policy, finds no defect and every name whole.
TEST(AlertMail, LongRecipientNamesReachAStrictServerWhole)
{
    mailtest::SmtpServer server;
    ASSERT_TRUE(server.Started());
    taluvo::test::TempDir dir;
    QString nonAscii;
    while (nonAscii.size() < 400)
        nonAscii += QStringLiteral("Zoë Ångström-Łukasz 中文名字 ");
    nonAscii = nonAscii.left(400).trimmed() + QStringLiteral("é");
    QString ascii;
    while (ascii.size() < 1000)
        ascii += QStringLiteral("Long \"Name\", with\\specials-");
    ascii = ascii.left(1000);
    std::vector<std::pair<QString, QString>> recipients
        = { { QStringLiteral("wide@example.com"), nonAscii }, { QStringLiteral("ascii@example.com"), ascii } };
    for (int i = 0; i < 40; ++i)
        recipients.emplace_back(QStringLiteral("r%1@example.com").arg(i),
            i % 2 ? QStringLiteral("Recipient %1").arg(i) : QStringLiteral("Empfänger Nr. %1").arg(i));
    QByteArray file;
    for (const auto& [address, name] : recipients)
        file += address.toUtf8() + ';' + name.toUtf8() + "\r\n";
    taluvo::test::WriteFile(dir.File("recipients.csv"), file.toStdString());
    CPreferences prefs;
    ASSERT_TRUE(prefs.ParseCsvFile(QString::fromStdString(dir.File("recipients.csv"))));
    ASSERT_EQ(prefs.m_recipients.size(), recipients.size());
    prefs.GetParam(kSmtpServer)->SetString(QStringLiteral("127.0.0.1"));
    prefs.GetParam(kEMailFromAddr)->SetString(QStringLiteral("watcher@example.com"));
    SMailAlertSettings settings = ReadMailAlertSettings(prefs);
    settings.port = server.Port();

    EXPECT_EQ(SendUpdateMail(settings, QStringLiteral("http://example.com/page")), 0);
    const auto received = server.Messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].to.size(), static_cast<qsizetype>(recipients.size()));
    // Folded where a fold is possible: no header line longer than 78 characters.
    const QByteArray& data = received[0].data;
    for (const QByteArray& line : data.left(data.indexOf("\r\n\r\n")).split('\n'))
        EXPECT_LE(line.size(), 79) << line.toStdString(); // and its CR
    const QJsonDocument parsed = mailtest::RunOracle(
        { { "op", "parse" }, { "strict", true }, { "messages", QJsonArray { mailtest::Hex(data) } } });
    ASSERT_TRUE(parsed.isArray());
    const QJsonObject message = parsed.array().at(0).toObject();
    EXPECT_TRUE(message.value("defects").toArray().isEmpty())
        << QJsonDocument(message.value("defects").toArray()).toJson().toStdString();
    // The names as a reader that follows the standard reads them: white space between encoded words dropped.
    const QJsonArray to = message.value("names").toObject().value("To").toArray();
    ASSERT_EQ(to.size(), static_cast<qsizetype>(recipients.size()));
    for (qsizetype i = 0; i < to.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(to.at(i).toArray().at(0).toString(), recipients[static_cast<size_t>(i)].second);
        EXPECT_EQ(to.at(i).toArray().at(1).toString(), recipients[static_cast<size_t>(i)].first);
    }
}

// A failed alert's trace line names the page and the server's last reply (before the QUIT of the
// disconnect), on one line and cut short, or says that none came: after a row of failures the
// trace tells whose alerts were lost and why.
TEST(AlertMail, FailedAlertsNameThePageAndTheLastReply)
{
    taluvo::test::TempDir dir;
    taluvo::test::CTraceCapture trace(dir, "CMainFrame=");
    ASSERT_TRUE(trace.Enabled());
    SMailAlertSettings settings;
    settings.server = QStringLiteral("127.0.0.1");
    settings.fromAddress = QStringLiteral("watcher@example.com");
    settings.recipients = { { "one@example.com", "One" } };
    settings.connectTimeout = settings.sendTimeout = settings.recvTimeout = 10;

    EXPECT_EQ(SendUpdateMail(SMailAlertSettings {}, QStringLiteral("http://nobody/")), -1);
    trace.Expect("No emails for send, or no recipients, or no SMTP server. Page: \"http://nobody/\". Server's last "
                 "reply: none came.");

    {
        mailtest::ScriptedServer gone([](mailtest::ScriptPeer&) {});
        settings.port = gone.Port();
    }
    EXPECT_EQ(SendUpdateMail(settings, QStringLiteral("http://refused/")), -1);
    trace.Expect("Connect to SMTP server: 127.0.0.1 - FAIL. Page: \"http://refused/\". Server's last reply: none "
                 "came.");

    // A refusing greeting of several long lines: one line, cut short.
    const std::string filler(300, 'z');
    mailtest::ScriptedServer refusing([&](mailtest::ScriptPeer& peer) {
        peer.Send("554-" + filler + "\r\n554 no service here\r\n");
        peer.ReadLine();
    });
    settings.port = refusing.Port();
    EXPECT_EQ(SendUpdateMail(settings, QStringLiteral("http://long/\r\nreply")), -1);
    refusing.Join();
    trace.Expect("Connect to SMTP server: 127.0.0.1 - FAIL. Page: \"http://long/ reply\". Server's last reply: \"554-"
        + filler.substr(0, 196) + "...\".");

    mailtest::SmtpServer server({ QStringLiteral("--refuse-data") });
    ASSERT_TRUE(server.Started());
    settings.port = server.Port();
    EXPECT_NE(SendUpdateMail(settings, QStringLiteral("http://refused-data/")), 0);
    trace.Expect("Sending alert message - FAIL. Page: \"http://refused-data/\". Server's last reply: \"554 5.6.0 "
                 "Message refused\".");
    EXPECT_EQ(trace.Count("Server's last reply: \"221"), 0u);
}

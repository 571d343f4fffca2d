// The crash dialog driven as a user drives it (offscreen): Send packs the archive and hands it to
// a stand-in xdg-email on the PATH; Exit and Escape leave nothing behind.
#include "crash/CrashReportDlg.h"
#include "platform/shell/MailClient.h"
#include "platform/ui/Application.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/TestHooks.h"
#include "res/resource.h"
#include "tests/crash/CrashTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using taluvo::test::TempDir;
namespace uitest = taluvo::ui::test;

// Kept at namespace scope so the arguments outlive the application object, which is made once in
// SetUp and then reused by every later test.
int g_argc = 1;
char g_name[] = "crash-dialog-tests";
char* g_argv[] = { g_name, nullptr };
taluvo::ui::CUiApplication* g_app = nullptr;

// A stand-in mail client: records its arguments (NUL-separated) and ends with the exit code
// the test chose.
const char kStandIn[] = "#!/bin/sh\n"
                        "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$CRASH_TEST_MAIL_LOG\"; done\n"
                        "exit \"${CRASH_TEST_MAIL_EXIT:-0}\"\n";

std::vector<std::string> SplitNul(const std::string& bytes)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find('\0', at);
        parts.push_back(bytes.substr(at, end - at));
        at = end == std::string::npos ? bytes.size() : end + 1;
    }
    return parts;
}

// The archive checked with Python's zipfile: its entry names in order, each verified against its
// source file ("ok" when every entry matches and the CRCs hold).
std::string CheckArchive(const std::string& archive, const std::string& report, const std::string& dump)
{
    // testzip() returns None only when every entry's CRC holds, and src maps each expected entry
    // name to the file it must equal. An entry with any other name raises KeyError, so no output
    // ending in " ok" can come from an archive holding something unexpected.
    const std::string script = "import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "assert z.testzip() is None\n"
                               "src = {'Crash.dmp': sys.argv[3], 'taluvo.RPT': sys.argv[2]}\n"
                               "for n in z.namelist():\n"
                               "    assert z.read(n) == open(src[n], 'rb').read(), n\n"
                               "print(' '.join(z.namelist()) + ' ok')\n";
    TempDir dir;
    taluvo::test::WriteFile(dir.File("check.py"), script);
    std::string out = taluvo::crashtest::CommandOutput(
        "/usr/bin/python3 '" + dir.File("check.py") + "' '" + archive + "' '" + report + "' '" + dump + "'");
    // Trailing newlines from print are dropped so the result compares directly with "... ok".
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class CrashDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One application serves the whole test program; later fixtures find g_app set and do not
        // make another.
        if (!g_app)
            g_app = new taluvo::ui::CUiApplication(g_argc, g_argv);
        taluvo::res::RegisterResources();
        // mkdir succeeds here because m_dir is new for each test; a leftover folder would stop the
        // test at once.
        ASSERT_EQ(mkdir(m_dir.File("bin").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(m_dir.File("nobin").c_str(), 0755), 0);
        taluvo::test::WriteFile(m_dir.File("bin/xdg-email"), kStandIn);
        chmod(m_dir.File("bin/xdg-email").c_str(), 0755);
        // The caller's PATH is saved here so TearDown can restore it after UseMailClient narrows
        // it.
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("CRASH_TEST_MAIL_LOG", MailLog().c_str(), 1);
        // The length 20 is given explicitly because the bytes hold NULs and a plain C-string
        // constructor would stop at the first one.
        taluvo::test::WriteFile(Report(), std::string("=\0=\0=\0 \0r\0e\0p\0o\0r\0t\0", 20));
        // A dump of 5004 bytes: "MDMP" followed by 5000 bytes of 0x01, compared byte for byte by
        // CheckArchive.
        taluvo::test::WriteFile(Dump(), std::string("MDMP") + std::string(5000, '\x01'));
    }
    void TearDown() override
    {
        // Restores the environment so a refused exit code or a narrowed PATH does not leak into
        // the next test.
        setenv("PATH", m_path.c_str(), 1);
        unsetenv("CRASH_TEST_MAIL_EXIT");
        unsetenv("CRASH_TEST_MAIL_LOG");
    }
    // A PATH of the test's own: the stand-in alone (answering with exitCode), or a folder without
    // any xdg-email, so the machine's own mail client never answers in its place.
    void UseMailClient(bool present, int exitCode = 0)
    {
        setenv("PATH", (present ? m_dir.File("bin") : m_dir.File("nobin")).c_str(), 1);
        setenv("CRASH_TEST_MAIL_EXIT", std::to_string(exitCode).c_str(), 1);
    }
    std::string Report() const { return m_dir.File("taluvo.RPT"); }
    std::string Dump() const { return m_dir.File("Crash.dmp"); }
    std::string Archive() const { return m_dir.File("taluvo.zip"); }
    std::string MailLog() const { return m_dir.File("mail.log"); }

    // Runs the dialog; the hook acts in it. Returns the dialog's result and the boxes it showed.
    INT_PTR Run(const std::function<void(HWND)>& act, std::vector<uitest::MessageBoxRequest>* boxes = nullptr)
    {
        // Every message box is recorded and answered with IDOK, so no box waits for input.
        std::vector<uitest::MessageBoxRequest> shown;
        uitest::ScopedMessageBoxHook boxHook([&](const uitest::MessageBoxRequest& r) {
            shown.push_back(r);
            return IDOK;
        });
        // Only the crash dialog gets the test's action; any other dialog is left alone.
        uitest::ScopedDialogHook dialogHook([&](HWND dialog, WORD id) {
            if (id == IDD_CRASH_REPORT)
                act(dialog);
        });
        CCrashReportDlg dialog(
            QStringLiteral("/opt/taluvo/taluvo"), QString::fromStdString(Report()), QString::fromStdString(Dump()));
        // DoModal returns only when the action closes the dialog; the boxes are copied out after
        // that.
        const INT_PTR result = dialog.DoModal(nullptr);
        if (boxes)
            *boxes = shown;
        return result;
    }

    TempDir m_dir;
    std::string m_path;
};

// The test build has no support address, so the warning names no recipient.
const char kWarningFormat[] = "!!! THE ERROR REPORT WAS NOT SENT !!!.\nPlease send the file:\r\n'%1'.";

TEST_F(CrashDialog, SendPacksTheArchiveAndHandsItToTheMailClient)
{
    struct Case {
        const char* name;
        bool client;
        int exitCode;
        const char* description;
        bool withDump;
        bool warned;
    };
    // withDump false removes the dump before the run, so the archive must hold the report alone;
    // warned is set both when the client refuses (exit 1) and when none is found.
    const Case cases[] = {
        { "accepted", true, 0, "I was adding a page", true, false },
        { "refused", true, 1, "I was adding a page", true, true },
        { "nodescription", true, 0, "", false, false },
        { "noclient", false, 0, "x", true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(MailLog().c_str());
        if (!c.withDump)
            std::remove(Dump().c_str());
        // A stale archive that CheckArchive cannot read as a zip, so the check passes only if Send
        // wrote a new one over it.
        taluvo::test::WriteFile(Archive(), "an older archive");
        UseMailClient(c.client, c.exitCode);
        std::vector<uitest::MessageBoxRequest> boxes;
        const INT_PTR result = Run(
            [&](HWND dialog) {
                // With an empty description nothing is typed, and no --body pair is expected among
                // the arguments.
                if (*c.description)
                    uitest::TypeText(::GetDlgItem(dialog, IDC_CRASH_DESCRIPTION), QString::fromUtf8(c.description));
                uitest::Click(::GetDlgItem(dialog, IDOK));
            },
            &boxes);
        EXPECT_EQ(result, IDOK) << "the dialog closes whether or not the mail went out";

        EXPECT_EQ(CheckArchive(Archive(), Report(), Dump()), c.withDump ? "Crash.dmp taluvo.RPT ok" : "taluvo.RPT ok");

        if (c.client) {
            std::vector<std::string> expected = { "--utf8", "--subject", "Error report for taluvo" };
            if (*c.description) {
                expected.push_back("--body");
                expected.push_back(c.description);
            }
            expected.push_back("--attach");
            expected.push_back(Archive()); // no recipient: the support address is empty
            EXPECT_EQ(SplitNul(taluvo::test::ReadFile(MailLog())), expected);
        }
        size_t box = 0;
        // With no client, the first box is an error captioned "Crash Report", and the warning
        // follows it as box 1.
        if (!c.client) {
            ASSERT_GE(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption.toStdString(), "Crash Report");
            EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONERROR);
            box = 1;
        }
        if (c.warned) {
            ASSERT_EQ(boxes.size(), box + 1);
            EXPECT_EQ(boxes[box].text, QString::fromLatin1(kWarningFormat).arg(QString::fromStdString(Archive())));
            EXPECT_EQ(boxes[box].caption.toStdString(), "taluvo");
            EXPECT_EQ(boxes[box].type & MB_ICONMASK, MB_ICONWARNING);
        } else {
            // The streamed message is built only when the expectation fails, so boxes[0] is read
            // only when the vector is not empty.
            EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        }
        // The dump is rewritten because the "nodescription" case removed it and the next case
        // expects one.
        taluvo::test::WriteFile(Dump(), std::string("MDMP") + std::string(5000, '\x01'));
    }
}

TEST_F(CrashDialog, IconIsLoadedAndTheHiddenLinkIsACommandLinkThatDoesNothing)
{
    taluvo::res::RegisterResources();
    bool icon = false;
    bool hiddenClickRefused = false;
    bool openAfterClick = false;
    const INT_PTR result = Run([&](HWND dialog) {
        icon = ::SendDlgItemMessage(dialog, IDC_CRASH_ICON, STM_GETICON, 0, 0) != 0;
        HWND link = ::GetDlgItem(dialog, IDC_CRASH_LINK);
        // A click on the hidden link must be refused; after SW_SHOW the same click is answered.
        hiddenClickRefused = !uitest::ClickLink(link);
        ::ShowWindow(link, SW_SHOW);
        EXPECT_TRUE(uitest::ClickLink(link)); // command 4000: answered and nothing else
        // The dialog is expected to be still visible after the link's command, so the Cancel click
        // below is what closes it.
        openAfterClick = ::IsWindowVisible(dialog) != FALSE;
        uitest::Click(::GetDlgItem(dialog, IDCANCEL));
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(icon);
    EXPECT_TRUE(hiddenClickRefused);
    EXPECT_TRUE(openAfterClick);
}

TEST_F(CrashDialog, ExitAndEscapeCloseWithoutAnArchive)
{
    UseMailClient(true);
    for (bool escape : { false, true }) {
        SCOPED_TRACE(escape ? "escape" : "exit");
        QString caption, headline;
        // Starts true so that a hook that never ran leaves the expectation below failing.
        bool linkShown = true;
        const INT_PTR result = Run([&](HWND dialog) {
            caption = ::GetWindowText(dialog);
            headline = ::GetDlgItemText(dialog, IDC_CRASH_HEADLINE);
            linkShown = ::IsWindowVisible(::GetDlgItem(dialog, IDC_CRASH_LINK))
                || ::IsWindowVisible(::GetDlgItem(dialog, IDC_CRASH_LINK_CAPTION));
            if (escape)
                uitest::PressKey(dialog, VK_ESCAPE);
            else
                uitest::Click(::GetDlgItem(dialog, IDCANCEL));
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(caption.toStdString(), "taluvo");
        EXPECT_EQ(headline.toStdString(), "taluvo has encountered a problem and needs to close.");
        EXPECT_FALSE(linkShown);
        struct stat info { };
        // stat fails when the file is absent, so a nonzero result means no archive and no mail
        // were made.
        EXPECT_NE(stat(Archive().c_str(), &info), 0) << "no archive";
        EXPECT_NE(stat(MailLog().c_str(), &info), 0) << "no mail";
    }
}

// The controls sit where the dialog's layout puts them, in dialog units.
TEST_F(CrashDialog, ControlsTakeTheirPlacesInDialogUnits)
{
    struct Place {
        int id;
        RECT units;
    };
    // Rectangles are left, top, right and bottom in dialog units, converted to pixels by
    // MapDialogRect with the dialog's own font.
    const Place places[] = {
        { IDC_CRASH_BAND, { 0, 0, 269, 32 } },
        { IDC_CRASH_HEADLINE, { 20, 7, 232, 28 } },
        { IDC_CRASH_ICON, { 234, 6, 254, 26 } },
        { IDC_CRASH_DESCRIPTION, { 20, 127, 251, 181 } },
        { IDOK, { 148, 202, 198, 216 } },
        { IDCANCEL, { 201, 202, 251, 216 } },
    };
    std::vector<std::pair<RECT, RECT>> seen; // expected, actual
    Run([&](HWND dialog) {
        for (const Place& p : places) {
            RECT expected = p.units;
            ::MapDialogRect(dialog, &expected);
            RECT actual {};
            ::GetWindowRect(::GetDlgItem(dialog, p.id), &actual);
            // GetWindowRect gives screen coordinates; both corners are moved into the dialog's
            // client area to compare with the mapped units.
            POINT topLeft { actual.left, actual.top };
            POINT bottomRight { actual.right, actual.bottom };
            ::ScreenToClient(dialog, &topLeft);
            ::ScreenToClient(dialog, &bottomRight);
            seen.push_back({ expected, RECT { topLeft.x, topLeft.y, bottomRight.x, bottomRight.y } });
        }
        uitest::Click(::GetDlgItem(dialog, IDCANCEL));
    });
    // Also fails if the hook never ran, since nothing would have been seen.
    ASSERT_EQ(seen.size(), std::size(places));
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(places[i].id);
        EXPECT_EQ(seen[i].second.left, seen[i].first.left);
        EXPECT_EQ(seen[i].second.top, seen[i].first.top);
        EXPECT_EQ(seen[i].second.right, seen[i].first.right);
        EXPECT_EQ(seen[i].second.bottom, seen[i].first.bottom);
    }
}

// The band, the headline and the icon answer the colour requests the dialog reflects to them:
// black on white while enabled, the system's grey on button face when disabled; other statics are
// left to the default.
TEST_F(CrashDialog, BandAndHeadlineAnswerReflectedColourRequests)
{
    struct Answer {
        COLORREF brushColor = 0;
        COLORREF text = 0;
        int bkMode = 0;
        bool brush = false;
    };
    // Sends a colour request with a fresh memory DC and treats the reply as a brush. The GetObject
    // size check proves the reply is a real brush; a null reply leaves brush false and logBrush
    // zeroed. The text colour and background mode are read back from the DC after the dialog has
    // set them.
    auto ask = [](HWND dialog, UINT message, HWND control) {
        Answer a;
        HDC dc = ::CreateCompatibleDC(nullptr);
        const auto brush = reinterpret_cast<HGDIOBJ>(
            ::SendMessage(dialog, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
        LOGBRUSH logBrush {};
        a.brush = brush && ::GetObject(brush, sizeof(logBrush), &logBrush) == sizeof(logBrush);
        a.brushColor = logBrush.lbColor;
        a.text = ::GetTextColor(dc);
        a.bkMode = ::GetBkMode(dc);
        ::DeleteDC(dc);
        return a;
    };
    std::vector<Answer> answers;
    Run([&](HWND dialog) {
        answers.push_back(ask(dialog, WM_CTLCOLORSTATIC, ::GetDlgItem(dialog, IDC_CRASH_BAND)));
        answers.push_back(ask(dialog, WM_CTLCOLORSTATIC, ::GetDlgItem(dialog, IDC_CRASH_HEADLINE)));
        // The icon is asked through WM_CTLCOLORDLG, not WM_CTLCOLORSTATIC; only a white brush is
        // expected from it.
        answers.push_back(ask(dialog, WM_CTLCOLORDLG, ::GetDlgItem(dialog, IDC_CRASH_ICON)));
        ::EnableWindow(::GetDlgItem(dialog, IDC_CRASH_HEADLINE), FALSE);
        answers.push_back(ask(dialog, WM_CTLCOLORSTATIC, ::GetDlgItem(dialog, IDC_CRASH_HEADLINE)));
        // The link is a plain static for this check: answers[4] must come back with no brush.
        answers.push_back(ask(dialog, WM_CTLCOLORSTATIC, ::GetDlgItem(dialog, IDC_CRASH_LINK)));
        uitest::Click(::GetDlgItem(dialog, IDCANCEL));
    });
    ASSERT_EQ(answers.size(), 5u);
    const COLORREF white = RGB(255, 255, 255);
    for (int i : { 0, 1 }) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(answers[i].brush);
        EXPECT_EQ(answers[i].brushColor, white);
        EXPECT_EQ(answers[i].text, RGB(0, 0, 0));
        EXPECT_EQ(answers[i].bkMode, TRANSPARENT);
    }
    EXPECT_TRUE(answers[2].brush);
    EXPECT_EQ(answers[2].brushColor, white);
    EXPECT_TRUE(answers[3].brush);
    EXPECT_EQ(answers[3].brushColor, ::GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(answers[3].text, ::GetSysColor(COLOR_GRAYTEXT));
    EXPECT_FALSE(answers[4].brush) << "a plain static keeps the default colours";
}

// The dialog after a report that could not be written whole: its notes say which file, why and
// where; Send packs only what was written, and with nothing written there is no Send at all.
TEST_F(CrashDialog, AReportOrDumpThatCouldNotBeWrittenIsSaidAndNotSent)
{
    const std::string report = Report();
    const std::string dump = Dump();
    const std::string archive = Archive();
    const std::string nospace = "No space left on device";

    struct Case {
        const char* what;
        int reportError, dumpError;
        std::string note, sendNote;
        bool sendable;
        // Entry names as Python lists them, space-separated; empty means no archive may exist
        // after the run.
        std::string packed; // the archive's entries after Send; empty: none is made
    };
    // With both writes failed, Send is disabled and the hook takes Cancel instead; with one
    // failed, only the other file is packed.
    const Case cases[] = {
        { "both", ENOSPC, ENOSPC,
            "I could not write the error report nor its memory dump (" + nospace + "), so there is nothing to send.",
            "I tried to write taluvo.RPT and Crash.dmp in the folder " + m_dir.Path() + ".", false, "" },
        { "the report", ENOSPC, 0,
            "I could not write the error report (" + nospace + "); only its memory dump can be sent.",
            "I tried to write " + report + ".", true, "Crash.dmp" },
        { "the dump", 0, ENOSPC,
            "I could not write the memory dump (" + nospace + "); only the error report can be sent.",
            "I tried to write " + dump + ".", true, "taluvo.RPT" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(archive.c_str());
        std::vector<uitest::MessageBoxRequest> boxes;
        uitest::ScopedMessageBoxHook boxHook([&](const uitest::MessageBoxRequest& r) {
            boxes.push_back(r);
            return IDOK;
        });
        // The mail client's request is taken here: what it would attach is all that matters.
        std::vector<QStringList> mails;
        // Only mail-client requests are taken and recorded; any other kind returns false and is
        // not taken. The previous hook is put back after DoModal.
        auto previous = taluvo::shell::SetRequestHook([&](const taluvo::shell::Request& r) {
            if (r.kind != taluvo::shell::RequestKind::MailClient)
                return false;
            mails.push_back(r.arguments);
            return true;
        });
        QString note, sendNote;
        bool sendEnabled = true;
        uitest::ScopedDialogHook dialogHook([&](HWND dialog, WORD id) {
            if (id != IDD_CRASH_REPORT)
                return;
            note = ::GetDlgItemText(dialog, IDC_CRASH_REPORT_NOTE);
            sendNote = ::GetDlgItemText(dialog, IDC_CRASH_SEND_NOTE);
            sendEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDOK)) != FALSE;
            // Send is clicked only when enabled, otherwise Cancel, so the dialog closes in every
            // case.
            uitest::Click(::GetDlgItem(dialog, sendEnabled ? IDOK : IDCANCEL));
        });
        CCrashReportDlg dialog(
            QStringLiteral("/opt/taluvo/taluvo"), QString::fromStdString(report), QString::fromStdString(dump));
        // Set before DoModal, since the hook reads the notes as soon as the dialog opens.
        dialog.SetWriteErrors(c.reportError, c.dumpError);
        dialog.DoModal(nullptr);
        taluvo::shell::SetRequestHook(previous);

        EXPECT_EQ(note.toStdString(), c.note);
        EXPECT_EQ(sendNote.toStdString(), c.sendNote);
        EXPECT_EQ(sendEnabled, c.sendable);
        EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
        if (c.packed.empty()) {
            // access returns -1 when the archive does not exist.
            EXPECT_EQ(::access(archive.c_str(), F_OK), -1);
            EXPECT_TRUE(mails.empty());
            continue;
        }
        ASSERT_EQ(mails.size(), 1u);
        // The attachment is the last argument the dialog passes to the mail request.
        EXPECT_EQ(mails[0].last().toStdString(), archive);
        // Python prints the entry names joined by spaces and ends with a newline, hence the "\n"
        // in the comparison.
        const std::string entries = taluvo::crashtest::CommandOutput(
            "/usr/bin/python3 -c 'import sys, zipfile; print(\" \".join(zipfile.ZipFile(sys.argv[1]).namelist()))' '"
            + archive + "'");
        EXPECT_EQ(entries, c.packed + "\n");
    }
}

TEST(CrashArchive, ArchiveIsNamedAfterTheReport)
{
    struct Case {
        const char* report;
        const char* archive;
    };
    // Only the last part after a dot in the file name is replaced: a dot in a folder name is kept,
    // and ".hidden", with only a leading dot, gets ".zip" appended.
    const Case cases[] = {
        { "/home/u/taluvo/taluvo.RPT", "/home/u/taluvo/taluvo.zip" },
        { "/a.b/prog.RPT", "/a.b/prog.zip" },
        { "/a/.hidden", "/a/.hidden.zip" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CCrashReportDlg::ArchivePathFor(QString::fromUtf8(c.report)).toStdString(), c.archive);
}

// A hook that takes the mail request gets recipient, subject, body and the attachment.
TEST(MailClient, RequestReachesTheHookWithItsParts)
{
    std::vector<QStringList> requests;
    auto previous = taluvo::shell::SetRequestHook([&](const taluvo::shell::Request& r) {
        if (r.kind != taluvo::shell::RequestKind::MailClient)
            return false;
        requests.push_back(r.arguments);
        return true;
    });
    // A true return here comes from the hook taking the request. The empty second argument does
    // not appear in the request's arguments.
    EXPECT_TRUE(CCrashReportDlg::SendReportMail(nullptr, QStringLiteral("help@example.org"), QString(),
        QStringLiteral("Subject"), QStringLiteral("Body"), QStringLiteral("/tmp/a.zip")));
    taluvo::shell::SetRequestHook(previous);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (QStringList { "help@example.org", "Subject", "Body", "/tmp/a.zip" }));
    // The program name comes first, then --utf8 and --attach, and the recipient comes last. The
    // path with a space stays one argument, and the empty subject and body add no options.
    EXPECT_EQ(taluvo::shell::MailClientArguments(
                  QStringLiteral("help@example.org"), QString(), QString(), { QStringLiteral("/x y/a.zip") }),
        (QStringList { "xdg-email", "--utf8", "--attach", "/x y/a.zip", "help@example.org" }));
}

} // namespace

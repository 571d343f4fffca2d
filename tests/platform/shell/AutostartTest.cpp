// The autostart entry as the desktop reads it: desktop-file-validate takes it, and its Exec line,
// unescaped as a session does, gives back the program's path, whatever characters the path holds.
#include "platform/shell/Autostart.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using taluvo::shell::AddAutostartEntry;
using taluvo::shell::EAutostart;
using taluvo::test::ReadFile;
using taluvo::test::TempDir;

// The value of Exec as a session runs it: the string escapes of the file undone, then the one
// quoted argument's escapes, then %% as %. Empty when the line is not one quoted argument.
std::string ProgramOfExec(const std::string& entry)
{
    const size_t start = entry.find("\nExec=");
    if (start == std::string::npos)
        return {};
    const std::string raw = entry.substr(start + 6, entry.find('\n', start + 1) - start - 6);
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i)
        value += raw[i] == '\\' && i + 1 < raw.size() ? raw[++i] : raw[i];
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return {};
    std::string program;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        // An escaped character, or %% for one %.
        if (value[i] == '\\' || (value[i] == '%' && value[i + 1] == '%'))
            program += value[++i];
        else if (value[i] == '%' || value[i] == '"')
            return {}; // a field code or an unescaped quote
        else
            program += value[i];
    }
    return program;
}

const char kValidator[] = "/usr/bin/desktop-file-validate";

// desktop-file-validate's verdict: its exit status and what it said.
struct SValidation {
    int status = -1;
    std::string said;
};

SValidation Validate(const TempDir& dir, const std::string& entry)
{
    const std::string output = dir.File("validate.txt");
    const int pid = taluvo::test::SpawnWithOutput({ kValidator, entry }, {}, output);
    SValidation result;
    int status = 0;
    const bool ended = pid > 0
        && taluvo::test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30));
    if (!ended && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    if (ended && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    result.said = ReadFile(output);
    return result;
}

TEST(Autostart, TheEntryOfAnyPathValidatesAndRunsThatPath)
{
    ASSERT_EQ(::access(kValidator, X_OK), 0) << "desktop-file-utils is a test package";
    TempDir dir;
    const std::vector<std::string> programs {
        "/opt/taluvo/taluvo",
        "/home/ann/100% sure/taluvo",
        "/opt/%f %u %%/taluvo",
        "/opt/a \"b\" $c `d` \\e 'f'/taluvo",
        "/home/jürgen/Programme/taluvo",
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        const std::string entry = dir.File("taluvo.desktop");
        ASSERT_EQ(
            AddAutostartEntry(QString::fromStdString(entry), QStringLiteral("Taluvo"), QString::fromStdString(program)),
            EAutostart::ok);
        const std::string text = ReadFile(entry);
        EXPECT_EQ(ProgramOfExec(text), program) << text;
        const SValidation validation = Validate(dir, entry);
        EXPECT_EQ(validation.status, 0) << validation.said << text;
        EXPECT_EQ(validation.said.find("error"), std::string::npos) << validation.said << text;
    }
}

// With the data folder given through env, the entry still validates, and the command read back
// (as the session splits it) is the program and the setting as written, whatever they hold; a bare
// name is found on the PATH as the session finds it.
TEST(Autostart, TheCommandReadBackIsTheProgramAndItsSettings)
{
    ASSERT_EQ(::access(kValidator, X_OK), 0) << "desktop-file-utils is a test package";
    TempDir dir;
    const QString entry = QString::fromStdString(dir.File("taluvo.desktop"));
    for (const char* program : { "/opt/taluvo/taluvo", "/home/ann/100% sure/taluvo",
             "/opt/a \"b\" $c `d` \\e 'f'/taluvo", "/home/jürgen/Programme/taluvo" }) {
        SCOPED_TRACE(program);
        const QStringList environment { QStringLiteral("TALUVO_HOME=") + QString::fromUtf8(program)
            + QStringLiteral(" data") };
        ASSERT_EQ(AddAutostartEntry(entry, QStringLiteral("Taluvo"), QString::fromUtf8(program), environment),
            EAutostart::ok);
        taluvo::shell::SAutostartCommand command;
        ASSERT_TRUE(taluvo::shell::ReadAutostartCommand(entry, command));
        EXPECT_EQ(command.program.toStdString(), program);
        EXPECT_EQ(command.environment, environment);
        const SValidation validation = Validate(dir, entry.toStdString());
        EXPECT_EQ(validation.status, 0) << validation.said << ReadFile(entry.toStdString());
    }
    taluvo::test::WriteFile(entry.toStdString(), "[Desktop Entry]\nType=Application\nName=T\nExec=env A=1 sh -c x\n");
    taluvo::shell::SAutostartCommand command;
    ASSERT_TRUE(taluvo::shell::ReadAutostartCommand(entry, command));
    EXPECT_FALSE(command.program.isEmpty());
    EXPECT_EQ(command.program, QStandardPaths::findExecutable(QStringLiteral("sh")));
    EXPECT_EQ(command.environment, QStringList { QStringLiteral("A=1") });
}

// Setting the command rewrites the Exec line of [Desktop Entry] alone; an entry without one, or no
// entry, is a failure that writes nothing.
TEST(Autostart, SettingTheCommandKeepsEveryOtherLine)
{
    TempDir dir;
    const std::string entry = dir.File("taluvo.desktop");
    const QString path = QString::fromStdString(entry);
    const std::string head = "# kept\n[Desktop Entry]\nType=Application\nName[de]=T\\sx\nHidden=true\n";
    const std::string tail = "X-GNOME-Autostart-enabled=false\n\n[Desktop Action A]\nExec=/old/other\n";
    taluvo::test::WriteFile(entry, head + "Exec = /old/taluvo --x\n" + tail);
    ASSERT_EQ(taluvo::shell::SetAutostartCommand(path, QStringLiteral("/new/taluvo"), { QStringLiteral("A=b c") }),
        EAutostart::ok);
    EXPECT_EQ(ReadFile(entry), head + "Exec=env \"A=b c\" \"/new/taluvo\"\n" + tail);

    const std::string noExec = "[Desktop Entry]\nType=Application\n[Desktop Action A]\nExec=/old/other\n";
    taluvo::test::WriteFile(entry, noExec);
    EXPECT_EQ(taluvo::shell::SetAutostartCommand(path, QStringLiteral("/new/taluvo"), {}), EAutostart::writeFailed);
    EXPECT_EQ(ReadFile(entry), noExec);
    EXPECT_EQ(taluvo::shell::SetAutostartCommand(
                  QString::fromStdString(dir.File("none.desktop")), QStringLiteral("/new/taluvo"), {}),
        EAutostart::writeFailed);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.File("none.desktop"))));
}

// A line feed in the path would end the Exec line and start a key of its own: no entry is written,
// and an entry written before stays as it was.
TEST(Autostart, APathWithAControlCharacterGetsNoEntry)
{
    TempDir dir;
    const std::string entry = dir.File("autostart/taluvo.desktop");
    const QString path = QString::fromStdString(entry);
    ASSERT_EQ(AddAutostartEntry(path, QStringLiteral("Taluvo"), QStringLiteral("/opt/taluvo")), EAutostart::ok);
    const std::string before = ReadFile(entry);
    for (const char* program : { "/tmp/x\nHidden=true\n/taluvo", "/tmp/x\r/taluvo", "/tmp/\tx/taluvo",
             "/tmp/\x1b[31m/taluvo", "/tmp/\x7f/taluvo", "/tmp/\xc2\x85/taluvo" }) {
        SCOPED_TRACE(program);
        EXPECT_EQ(
            AddAutostartEntry(path, QStringLiteral("Taluvo"), QString::fromUtf8(program)), EAutostart::badProgramPath);
        EXPECT_EQ(ReadFile(entry), before);
    }
    TempDir fresh;
    const QString none = QString::fromStdString(fresh.File("autostart/taluvo.desktop"));
    EXPECT_EQ(AddAutostartEntry(none, QStringLiteral("Taluvo"), QStringLiteral("/a\nb")), EAutostart::badProgramPath);
    EXPECT_FALSE(QFile::exists(none));
}

} // namespace

#include "platform/shell/Autostart.h"

#include "platform/base/FileRead.h"
#include "platform/base/TextCodec.h"
#include "platform/base/UserFolders.h"
#include "platform/shell/CommandLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace taluvo::shell {
namespace {

// A line feed would end the Exec line and could add keys of its own; no other control character
// has a meaning a session would keep.
bool HasControlCharacter(const QString& text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// An Exec value quotes the program: inside the quotes ", `, $ and \ are escaped, % is doubled (a
// single one starts a field code that the session would replace or refuse), and the file's own
// string escaping doubles every backslash again.
QString ExecValue(const QString& program)
{
    QString quoted;
    for (QChar c : program) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

bool HasControlCharacter(const QStringList& texts)
{
    for (const QString& text : texts)
        if (HasControlCharacter(text))
            return true;
    return false;
}

// The Exec line's value: "env" and the settings first when there are any, each quoted.
QString ExecLine(const QString& program, const QStringList& environment)
{
    QString line;
    if (!environment.isEmpty()) {
        line = QStringLiteral("env");
        for (const QString& setting : environment)
            line += u' ' + ExecValue(setting);
        line += u' ';
    }
    return line + ExecValue(program);
}

// A desktop entry's string value with its escapes (\s, \n, \t, \r, \\) taken away.
QString UnescapedValue(const QString& value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        text += next == u's' ? QChar(u' ')
            : next == u'n'   ? QChar(u'\n')
            : next == u't'   ? QChar(u'\t')
            : next == u'r'   ? QChar(u'\r')
                             : next;
    }
    return text;
}

bool IsGroupHeader(const QByteArray& line)
{
    return line.trimmed().startsWith('[');
}

bool IsExecKey(const QByteArray& line)
{
    const QByteArray trimmed = line.trimmed();
    return trimmed.startsWith("Exec") && trimmed.mid(4).trimmed().startsWith('=');
}

// The entry's lines and the index of the Exec line of its [Desktop Entry] group; -1 when none.
qsizetype FindExecLine(const QList<QByteArray>& lines)
{
    bool inEntry = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (IsGroupHeader(lines[i]))
            inEntry = lines[i].trimmed() == "[Desktop Entry]";
        else if (inEntry && IsExecKey(lines[i]))
            return i;
    }
    return -1;
}

// An entry is a few lines; anything far larger is no entry of the program's.
constexpr size_t kMaxEntryBytes = size_t { 64 } << 10;

bool ReadEntryLines(const QString& path, QList<QByteArray>& lines)
{
    std::string text;
    if (ReadRegularFile(AnsiEncode(path).toStdString(), kMaxEntryBytes, text) != EFileRead::ok)
        return false;
    lines = QByteArray::fromStdString(text).split('\n');
    return true;
}

} // namespace

bool ReadAutostartCommand(const QString& path, SAutostartCommand& command)
{
    QList<QByteArray> lines;
    if (!ReadEntryLines(path, lines))
        return false;
    const qsizetype exec = FindExecLine(lines);
    if (exec < 0)
        return false;
    const QByteArray& line = lines[exec];
    const QStringList arguments = SplitCommandLine(
        UnescapedValue(QString::fromUtf8(line.mid(line.indexOf('=') + 1))), QString(), Placeholders::DesktopEntry);
    command = SAutostartCommand();
    qsizetype at = 0;
    if (!arguments.isEmpty() && arguments[0].section(QLatin1Char('/'), -1) == QLatin1String("env")) {
        for (at = 1; at < arguments.size() && arguments[at].contains(QLatin1Char('='))
             && !arguments[at].startsWith(QLatin1Char('-'));
             ++at)
            command.environment.append(arguments[at]);
    }
    if (at < arguments.size()) {
        const QString& program = arguments[at];
        command.program = program.contains(QLatin1Char('/')) ? program : QStandardPaths::findExecutable(program);
    }
    return true;
}

EAutostart SetAutostartCommand(const QString& path, const QString& program, const QStringList& environment)
{
    if (HasControlCharacter(program) || HasControlCharacter(environment))
        return EAutostart::badProgramPath;
    QList<QByteArray> lines;
    if (!ReadEntryLines(path, lines))
        return EAutostart::writeFailed;
    const qsizetype exec = FindExecLine(lines);
    if (exec < 0)
        return EAutostart::writeFailed;
    lines[exec] = QByteArrayLiteral("Exec=") + ExecLine(program, environment).toUtf8();
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(lines.join('\n')) >= 0 && file.commit();
    return written ? EAutostart::ok : EAutostart::writeFailed;
}

QString AutostartEntryPath(const QString& fileName)
{
    return UserConfigHome() + QStringLiteral("/autostart/") + fileName;
}

EAutostart AddAutostartEntry(
    const QString& path, const QString& name, const QString& program, const QStringList& environment)
{
    if (HasControlCharacter(program) || HasControlCharacter(name) || HasControlCharacter(environment))
        return EAutostart::badProgramPath;
    if (!QDir().mkpath(QFileInfo(path).path()))
        return EAutostart::folderFailed;
    QSaveFile file(path);
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nTerminal=false\n")
                              .arg(name, ExecLine(program, environment));
    const bool written = file.open(QIODevice::WriteOnly) && file.write(entry.toUtf8()) >= 0 && file.commit();
    return written ? EAutostart::ok : EAutostart::writeFailed;
}

EAutostart RemoveAutostartEntry(const QString& path)
{
    return !QFile::exists(path) || QFile::remove(path) ? EAutostart::ok : EAutostart::removeFailed;
}

} // namespace taluvo::shell

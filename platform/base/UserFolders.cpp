/*
 * Answers the user's folders from environment variables and the password database, decoding their
 * bytes with AnsiDecode. UserHomeFolder prefers HOME and falls back to the real user's entry,
 * while AccountHomeFolder prefers the effective user's entry and falls back to HOME. The XDG
 * folders build on UserHomeFolder, and every public result passes through WithoutTrailingSlashes.
 */
#include "platform/base/UserFolders.h"

#include "platform/base/TextCodec.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace taluvo {
namespace {

// Reentrant: the import runs on a worker thread while the user-interface thread may ask too.
QString PasswordEntryHome(uid_t uid)
{
    // sysconf gives -1 when the limit is indeterminate; 16384 bytes are used then. An entry larger
    // than the buffer makes getpwuid_r fail, and the result is empty.
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // A return of 0 with found left null means the uid has no entry.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return AnsiDecode(found->pw_dir);
    return QString();
}

QString XdgHome(const char* variable, const QString& underHome)
{
    const QString value = EnvironmentPath(variable);
    // Only an absolute value counts. A relative or empty value gives the home folder plus
    // underHome, e.g. "/home/u" + "/.config".
    if (value.startsWith(QLatin1Char('/')))
        return WithoutTrailingSlashes(value);
    return UserHomeFolder() + underHome;
}

} // namespace

QString WithoutTrailingSlashes(QString folder)
{
    // The size > 1 test keeps a lone "/": "///" becomes "/", "/a//" becomes "/a".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

QString EnvironmentPath(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value counts as unset, so HOME="" falls through to the password entry.
    return value && *value ? AnsiDecode(value) : QString();
}

QString UserHomeFolder()
{
    QString home = EnvironmentPath("HOME");
    if (home.isEmpty())
        home = PasswordEntryHome(getuid());
    return WithoutTrailingSlashes(home);
}

QString AccountHomeFolder()
{
    // The effective uid, so a process running as another account finds that account's folder even
    // when HOME is inherited.
    QString home = PasswordEntryHome(geteuid());
    if (home.isEmpty())
        home = EnvironmentPath("HOME");
    return WithoutTrailingSlashes(home);
}

QString UserConfigHome()
{
    return XdgHome("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

QString UserDataHome()
{
    return XdgHome("XDG_DATA_HOME", QStringLiteral("/.local/share"));
}

} // namespace taluvo

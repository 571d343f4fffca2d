/*
 * Answers questions about the running process and its paths on Linux: thread and process ids from
 * the kernel, the executable's path through /proc/self/exe, the program's folder, and files named
 * after the executable. ProgramFolder prefers TALUVO_HOME and otherwise hands the executable's
 * path to DefaultProgramFolder, and ProgramFilePath builds on both. MakeUserFolder and
 * ResolvedPath both walk a path one component at a time. The first makes folders and removes the
 * ones it made when a step fails; the second trims trailing components until realpath succeeds.
 */
#include "platform/base/Process.h"

#include "platform/base/TextCodec.h"
#include "platform/base/UserFolders.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

DWORD GetCurrentThreadId()
{
    // The thread_local is set up on each thread's first call, so gettid runs once per thread and
    // later calls return the cached id.
    thread_local const DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
    return id;
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

namespace taluvo {

QString ExecutablePath()
{
    char buffer[PATH_MAX + 1];
    // readlink writes no terminating zero, so the decoded length comes from n rather than from the
    // buffer.
    const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0)
        return QString();
    return AnsiDecode(buffer, n);
}

int MakeUserFolder(const QString& folder)
{
    const QByteArray path = AnsiEncode(folder);
    std::vector<QByteArray> made;
    // One path step: a folder mkdir creates is remembered in made, one that already exists as a
    // folder counts as success, an existing non-folder becomes ENOTDIR, and any other errno is
    // passed on.
    const auto make = [&](const QByteArray& step) {
        if (mkdir(step.constData(), 0700) == 0) {
            made.push_back(step);
            return 0;
        }
        struct stat info { };
        if (errno == EEXIST && stat(step.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return 0;
        return errno == EEXIST ? ENOTDIR : errno;
    };
    int error = 0;
    // The search starts at index 1 so the leading '/' never yields an empty step; "/a/b/c" makes
    // "/a" and "/a/b" here, and the whole path after the loop.
    for (qsizetype slash = path.indexOf('/', 1); slash > 0 && error == 0; slash = path.indexOf('/', slash + 1))
        error = make(path.left(slash));
    if (error == 0)
        error = make(path);
    if (error != 0)
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            rmdir(it->constData());
    return error;
}

QString ResolvedPath(const QString& path)
{
    QString absolute = path;
    if (!absolute.startsWith(QLatin1Char('/'))) {
        char cwd[PATH_MAX + 1];
        if (!getcwd(cwd, sizeof cwd))
            return path;
        absolute = AnsiDecode(cwd) + QLatin1Char('/') + absolute;
    }
    QString existing = QDir::cleanPath(absolute);
    QString rest;
    // Moves trailing components from existing into rest until realpath succeeds; "/home/u/new/f"
    // with only "/home/u" present gives the resolved "/home/u" followed by "/new/f".
    for (;;) {
        char real[PATH_MAX + 1];
        if (realpath(AnsiEncode(existing).constData(), real)) {
            const QString base = AnsiDecode(real);
            // When the existing part resolves to the root, rest already starts with '/', so it is
            // returned alone instead of as "//new/f".
            return base == QLatin1String("/") && !rest.isEmpty() ? rest : base + rest;
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        // Only "/name" is left and even that did not resolve, so the cleaned path is returned
        // unresolved.
        if (slash <= 0)
            return QLatin1Char('/') + existing.mid(1) + rest;
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
}

QString ProgramFolder()
{
    const QString home = EnvironmentPath("TALUVO_HOME");
    if (!home.isEmpty())
        return WithoutTrailingSlashes(home);
    return DefaultProgramFolder(ExecutablePath());
}

QString DefaultProgramFolder(const QString& exe)
{
    // A portable copy keeps its data beside the executable; an installed program, or one run from
    // its build folder, never writes there.
    const qsizetype slash = exe.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        // For "/taluvo" the slash is at index 0, and the folder is the root rather than an empty
        // string.
        QString exeFolder = slash == 0 ? QStringLiteral("/") : exe.left(slash);
        if (RegularFileExists(exeFolder + QStringLiteral("/database.db")))
            return exeFolder;
    }
    return UserDataHome() + QStringLiteral("/taluvo");
}

QString ChangeExtension(const QString& path, const QString& extension)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the file name (".profile") is not an extension separator.
    const bool hasExtension = dot > slash + 1;
    // For "a.b/c" the dot lies before the slash, so the name counts as having no extension and
    // "a.b/c.ini" results.
    const QString stem = hasExtension ? path.left(dot) : path;
    // An empty extension strips the current one: "x.ini" becomes "x".
    return extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
}

QString ProgramFilePath(const QString& extension)
{
    const QString exe = ExecutablePath();
    QString name = exe.mid(exe.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty())
        name = QStringLiteral("taluvo");
    const QString folder = ProgramFolder();
    const QString file = extension.isEmpty() ? name : ChangeExtension(name, extension);
    // Keeps a root folder from giving "//taluvo.ini".
    return folder == QLatin1String("/") ? QLatin1Char('/') + file : folder + QLatin1Char('/') + file;
}

bool FolderExists(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && stat(AnsiEncode(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RegularFileExists(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && stat(AnsiEncode(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

size_t DescriptorsLeft()
{
    rlimit limit {};
    // A failed query or no limit at all gives SIZE_MAX.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    DIR* open = opendir("/proc/self/fd");
    if (!open)
        return SIZE_MAX; // nothing to go by: the system's own refusals remain
    size_t used = 0;
    // Entries starting with '.' are the "." and ".." links; every other entry is one open
    // descriptor, the listing's own included.
    while (const dirent* entry = readdir(open))
        if (entry->d_name[0] != '.')
            ++used;
    closedir(open);
    --used; // the listing's own descriptor
    // Zero once the descriptors in use reach the soft limit.
    return limit.rlim_cur > used ? static_cast<size_t>(limit.rlim_cur - used) : 0;
}

} // namespace taluvo

#include "platform/base/NamedLockFiles.h"

#include "platform/base/Process.h"
#include "platform/base/TextCodec.h"
#include "platform/base/UserFolders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace taluvo {
namespace {

const QString kAccountLockFolder = QStringLiteral("/.local/share/taluvo");

// A folder only the user can write: the user's own, with no write bit for the group or others.
bool IsOwnFolder(const QString& folder)
{
    struct stat info { };
    return stat(AnsiEncode(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()
        && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QString FolderOf(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

// The lock file opened for the calling user only. A symbolic link is refused, and so is anything
// but a regular file of the user's own: one planted by another could otherwise be held by them.
int OpenLockFile(const QString& path, SNamedLockFault& fault)
{
    const int fd = open(AnsiEncode(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int error = errno;
        // O_NOFOLLOW refuses a link with ELOOP: it is a file of someone's making, not a fault of the system.
        fault = { error == ELOOP ? SNamedLockFault::Step::ForeignFile : SNamedLockFault::Step::OpenFile, path,
            error == ELOOP ? 0 : error };
        return -1;
    }
    struct stat info { };
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || !S_ISREG(info.st_mode)) {
        close(fd);
        fault = { SNamedLockFault::Step::ForeignFile, path, 0 };
        return -1;
    }
    return fd;
}

} // namespace

QStringList NamedLockPaths(const QString& name)
{
    QString file = name;
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    file = QLatin1Char('/') + file + QStringLiteral(".lock");
    const QString given = EnvironmentPath("TALUVO_HOME");
    if (!given.isEmpty())
        return { WithoutTrailingSlashes(given) + file };
    QStringList paths;
    const QString home = AccountHomeFolder();
    if (!home.isEmpty())
        paths << (home == QLatin1String("/") ? QString() : home) + kAccountLockFolder + file;
    const QString runtime = QStringLiteral("/run/user/%1").arg(geteuid());
    if (IsOwnFolder(runtime))
        paths << runtime + file;
    return paths;
}

NamedLockResult TakeNamedLockFiles(const QString& name, std::vector<int>& fds, SNamedLockFault& fault)
{
    const QStringList paths = NamedLockPaths(name);
    const bool given = !EnvironmentPath("TALUVO_HOME").isEmpty();
    const auto fail = [&](SNamedLockFault found) {
        for (int fd : fds)
            close(fd);
        fds.clear();
        fault = std::move(found);
        return NamedLockResult::Failed;
    };
    if (paths.isEmpty())
        return fail({ SNamedLockFault::Step::NoPlace, QString(), 0 });
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The folder in the account's home is the program's to make; TALUVO_HOME's is the start's,
        // and the runtime folder the system's.
        if (i == 0 && !given) {
            const QString folder = FolderOf(paths[i]);
            if (const int error = MakeUserFolder(folder))
                return fail({ SNamedLockFault::Step::MakeFolder, folder, error });
            if (!IsOwnFolder(folder))
                return fail({ SNamedLockFault::Step::ForeignFolder, folder, 0 });
        }
        SNamedLockFault openFault;
        const int fd = OpenLockFile(paths[i], openFault);
        if (fd < 0)
            return fail(openFault);
        fds.push_back(fd);
        int taken;
        while ((taken = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
        if (taken != 0 && errno == EWOULDBLOCK)
            return NamedLockResult::HeldElsewhere;
        // A lock that cannot be taken at all guards nothing: the caller must not go on as if it
        // were the only holder.
        if (taken != 0)
            return fail({ SNamedLockFault::Step::LockFile, paths[i], errno });
    }
    return NamedLockResult::Taken;
}

} // namespace taluvo

// The files behind a named lock (the single-instance lock of CreateMutex): where they lie, and
// taking them. A lock is an flock on a file; it is held while its descriptor is open, and the
// system drops it when the process dies.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace taluvo {

// Why a named lock could not be taken: the step that failed, the folder or file it was about, and
// the system's error where the system gave one.
struct SNamedLockFault {
    enum class Step {
        None,
        NoPlace, // neither an account's home nor a runtime folder of the user's own is known
        MakeFolder, // path: the folder that cannot be made
        ForeignFolder, // path: the folder exists but others may write in it, or it is not the user's
        OpenFile, // path: the lock file that cannot be opened or made
        ForeignFile, // path: the lock file is not a regular file of the user's own
        LockFile, // path: the lock file that cannot be locked (a file system without locks)
    };
    Step step = Step::None;
    QString path;
    int error = 0; // errno, 0 where the fault is the program's own finding
};

// The lock files of a name, in the order they are taken. With TALUVO_HOME set, the one file in
// that folder (a portable copy or a test is a world of its own). Otherwise the place depends on the
// user's account alone, never on the environment, so a desktop start and a start from cron, ssh or
// sudo meet the same lock: <home>/.local/share/taluvo of the account's entry (a folder only the
// user can write), and also /run/user/<uid> when that is the user's own folder (where older builds
// kept it, so such a copy still running is met). Never a folder every account may write.
QStringList NamedLockPaths(const QString& name);

enum class NamedLockResult {
    Taken, // every file is locked; fds holds them
    HeldElsewhere, // another holder has one of them; fds holds those taken so far
    Failed, // fault says why; fds is empty
};

// Takes every lock file of the name without waiting, making the folder in the account's home for
// the user alone (0700) when missing. The caller owns the descriptors in fds.
NamedLockResult TakeNamedLockFiles(const QString& name, std::vector<int>& fds, SNamedLockFault& fault);

} // namespace taluvo

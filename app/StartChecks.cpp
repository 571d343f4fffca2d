/*
 * Turns start-up checks into the program's own messages. PrepareProgramFolder checks that the
 * database path fits SQLite's limit, then makes the folder and tests that it can be written,
 * stopping at the first fault. SingleInstanceLockFailure builds a lock message from the fault's
 * step, and LockFaultReason supplies the sentence giving the cause.
 */
#include "app/StartChecks.h"

#include "core/Conversion.h"
#include "platform/base/ErrorTexts.h"
#include "platform/base/FileStatus.h"
#include "platform/base/Format.h"
#include "platform/base/Process.h"

namespace taluvo::app {

std::optional<QString> PrepareProgramFolder(const QString& folder)
{
    // Checked before the folder is made: SQLite would refuse the path only after it made a 0-byte
    // database.db, which the next start would take for an existing database.
    const qsizetype databasePath = CWideToAnsi(ResolvedPath(folder) + QStringLiteral("/database.db")).Get().size();
    if (databasePath > kDatabasePathLimit)
        return Format(u"The program's folder \"%s\" is too long for the database: the path of its database file "
                      u"would have %d bytes, and SQLite opens files whose path has at most %d.",
            folder, static_cast<int>(databasePath), kDatabasePathLimit);
    // MakeUserFolder returns an error number, zero on success, and that number is turned into text
    // for the message.
    if (const int error = MakeUserFolder(folder))
        return Format(u"The program's folder \"%s\" cannot be made: %s.", folder, ErrnoText(error));
    if (!IsWritableFolder(CWideToAnsi(folder).Get().toStdString()))
        return Format(u"The program's folder \"%s\" cannot be written.", folder);
    // An empty result means the folder is ready.
    return std::nullopt;
}

namespace {

// Why the lock's folder or file did not serve, in a sentence.
QString LockFaultReason(const SNamedLockFault& fault)
{
    using Step = SNamedLockFault::Step;
    switch (fault.step) {
    case Step::MakeFolder:
        return Format(u"The folder cannot be made: %s.", ErrnoText(fault.error));
    case Step::ForeignFolder:
        return QStringLiteral(
            "The folder is not yours alone: it belongs to another account, or others may write in it.");
    case Step::OpenFile:
        return Format(u"The file cannot be opened: %s.", ErrnoText(fault.error));
    case Step::ForeignFile:
        return QStringLiteral("The file is not a file of yours: another account or program made it there.");
    case Step::LockFile:
        return Format(u"The file cannot be locked: %s.", ErrnoText(fault.error));
    // NoPlace and None give no reason text: the caller writes its own sentence for them.
    case Step::NoPlace:
    case Step::None:
        break;
    }
    return QString();
}

} // namespace

QString SingleInstanceLockFailure(const SNamedLockFault& fault)
{
    using Step = SNamedLockFault::Step;
    QString what;
    // Folder steps name the folder in the message, file steps name the lock file, and NoPlace and
    // None have no path to name.
    if (fault.step == Step::NoPlace || fault.step == Step::None)
        what = QStringLiteral("Unable to take the single-instance lock: neither the home folder of your account "
                              "nor a runtime folder of yours is known.");
    else if (fault.step == Step::MakeFolder || fault.step == Step::ForeignFolder)
        what = Format(
            u"Unable to take the single-instance lock in the folder \"%s\".\n%s", fault.path, LockFaultReason(fault));
    else
        what = Format(u"Unable to take the single-instance lock \"%s\".\n%s", fault.path, LockFaultReason(fault));
    // Every case ends with the same sentence on why the start stops.
    return what
        + QStringLiteral("\nThe program does not start without it: a second copy could work on the same database.");
}

} // namespace taluvo::app

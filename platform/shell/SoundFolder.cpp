/*
 * Picks the folder a sound-file chooser opens in, trying three places in order and returning the
 * first that exists.
 */
#include "platform/shell/SoundFolder.h"

#include <QDir>
#include <QFileInfo>

namespace taluvo::shell {

QString SoundChooserFolder(const QString& currentPath)
{
    const QFileInfo file(currentPath.trimmed());
    // A relative path is refused so the working folder is never returned; the file itself may be
    // gone as long as its folder exists.
    if (!currentPath.trimmed().isEmpty() && file.isAbsolute() && file.dir().exists())
        return file.absolutePath();
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    // SkipEmptyParts keeps an entry list like "a::b" from testing "/sounds" at the filesystem
    // root.
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QString sounds = dir + QStringLiteral("/sounds");
        if (QFileInfo(sounds).isDir())
            return sounds;
    }
    return QDir::homePath();
}

} // namespace taluvo::shell

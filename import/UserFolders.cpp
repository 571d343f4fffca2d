/*
 * Derives the folders the import reads from the user's home and config folders. Also converts
 * paths between QString and std::filesystem byte paths through the program's ANSI codec.
 */
#include "import/UserFolders.h"

#include "platform/base/Process.h"
#include "platform/base/TextCodec.h"
#include "platform/base/UserFolders.h"

namespace taluvo::import {

QString DefaultFavoritesFolder()
{
    const QString home = UserHomeFolder();
    return home.isEmpty() ? QString() : home + QStringLiteral("/Favorites");
}

QStringList FirefoxFolders()
{
    const QString home = UserHomeFolder();
    if (home.isEmpty())
        return {};
    return { UserConfigHome() + QStringLiteral("/mozilla/firefox"), home + QStringLiteral("/.mozilla/firefox") };
}

QString DefaultFirefoxFolder()
{
    const QStringList folders = FirefoxFolders();
    for (const QString& folder : folders)
        if (RegularFileExists(folder + QStringLiteral("/profiles.ini")))
            return folder;
    // When no profiles.ini is found, the last folder is returned, so a missing-file message names
    // <home>/.mozilla/firefox.
    return folders.isEmpty() ? QString() : folders.last();
}

std::filesystem::path NativePath(const QString& path)
{
    return std::filesystem::path(AnsiEncode(path).toStdString());
}

QString WidePath(const std::filesystem::path& path)
{
    const std::string& bytes = path.native();
    return AnsiDecode(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace taluvo::import

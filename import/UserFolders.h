// Where the browsers keep what the import reads, and the conversion between the program's wide
// paths and the file system's byte paths.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>

namespace taluvo::import {

// The folder of Internet shortcut files: <home>/Favorites; empty without a home.
QString DefaultFavoritesFolder();
// The places FireFox keeps profiles.ini in, in the order they are looked at: its XDG place,
// $XDG_CONFIG_HOME/mozilla/firefox (~/.config/mozilla/firefox), where current versions make their
// profiles, then <home>/.mozilla/firefox, where older ones did and a profile carried over stays.
// Empty without a home.
QStringList FirefoxFolders();
// The first of FirefoxFolders that holds a profiles.ini, else the last (the one a missing file is
// named in); empty without a home.
QString DefaultFirefoxFolder();

// File names are bytes; the program's text codec carries any byte through a wide path unchanged.
std::filesystem::path NativePath(const QString& path);
QString WidePath(const std::filesystem::path& path);

} // namespace taluvo::import

// Starting a program with the user's session: a desktop entry in the user's XDG autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
#pragma once

#include <QString>
#include <QStringList>

namespace taluvo::shell {

// The entry's file of the given file name ("taluvo.desktop") in the autostart folder.
QString AutostartEntryPath(const QString& fileName);

enum class EAutostart { ok, folderFailed, writeFailed, removeFailed, badProgramPath };

// Writes the entry that runs program (a full path) under the display name, replacing an existing
// one in one step; the autostart folder is made when missing. The environment's "NAME=value"
// settings (none: the program runs as the session starts it) go before the program through env.
// A program path (or name, or setting) holding a control character gets no entry (badProgramPath):
// a desktop entry's line cannot hold it.
EAutostart AddAutostartEntry(
    const QString& path, const QString& name, const QString& program, const QStringList& environment = {});

// What an entry's Exec line runs: the program (a bare name found on the PATH, as the session finds
// it; empty when it is not found) and the "NAME=value" settings an env in front gives it.
struct SAutostartCommand {
    QString program;
    QStringList environment;
};
// The entry's command; false when the entry or its Exec line cannot be read.
bool ReadAutostartCommand(const QString& path, SAutostartCommand& command);
// Replaces the Exec line of the entry's [Desktop Entry] group alone, in one step, with one that
// runs program with the environment's settings, as AddAutostartEntry writes it; every other line
// stays as it is. writeFailed when the entry has no such line or cannot be rewritten.
EAutostart SetAutostartCommand(const QString& path, const QString& program, const QStringList& environment);
// Removes the entry; a missing one is no failure.
EAutostart RemoveAutostartEntry(const QString& path);

} // namespace taluvo::shell

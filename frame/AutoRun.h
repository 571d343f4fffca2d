// Starting the program with the user's session: an autostart entry in the user's XDG config
// folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart) that runs this executable.
#pragma once

#include "platform/base/WinTypes.h"

#include <QString>

// The entry's file.
QString AutoRunEntryPath();

// Adds (on) or removes the entry. A failure is traced and shown in a box "Error." on the desktop.
void ManageAutoRun(BOOL on);

// Keeps the entry of this start's data folder running this executable: an entry whose command runs
// with this data folder (its env's TALUVO_HOME, else the folder its program takes by itself) and
// names another executable (one moved, or a build tree's after an install) gets its Exec line
// rewritten, every other line kept. An entry of another data folder, or none, is left alone; a
// failure is traced. Call it while the option is on.
void RenewAutoRunEntry();

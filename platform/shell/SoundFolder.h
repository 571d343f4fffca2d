// Where a chooser of sound files starts: beside the sound file in use, else among the desktop's
// sounds.
#pragma once

#include <QString>

namespace taluvo::shell {

// The folder that holds the file at currentPath when that folder exists (an absolute path; a
// file that is gone still names its folder); else the desktop's sounds folder, the first "sounds"
// folder of the XDG data folders ($XDG_DATA_DIRS, by default /usr/local/share and /usr/share);
// else the home folder. Never the program's working folder, which means nothing to the user.
QString SoundChooserFolder(const QString& currentPath);

} // namespace taluvo::shell

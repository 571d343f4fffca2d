// The running process: thread ids, the executable, the program's folder.
#pragma once

#include "platform/base/WinTypes.h"

#include <QString>

// The kernel's id of the calling thread (never 0).
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

namespace taluvo {

// Full path of the executable ("/usr/bin/taluvo"); empty when it cannot be read.
QString ExecutablePath();

// The program's folder (no trailing '/'): TALUVO_HOME when set; else the executable's folder when
// it already holds a "database.db" (a portable copy); else the user's data folder
// ($XDG_DATA_HOME/taluvo, by default ~/.local/share/taluvo). It only names the folder: the start
// checks and makes it (MakeUserFolder) before anything is written there.
QString ProgramFolder();
// The folder the executable exe takes when TALUVO_HOME is not set, by the rules above.
QString DefaultProgramFolder(const QString& exe);

// Makes the folder and every missing parent for the user alone (0700), as the XDG rules ask for
// folders a program makes; folders that exist keep their modes. 0 when the folder exists
// afterwards, else the errno of the step that failed, and the folders this call made are removed
// again.
int MakeUserFolder(const QString& folder);

// The path as the system opens it: made absolute from the working folder, "." and ".." taken
// away, and every symbolic link of its existing part followed; the part that does not exist yet
// is kept as written.
QString ResolvedPath(const QString& path);

// A file of the program's folder named after the executable: ProgramFilePath("ini") gives
// "<folder>/taluvo.ini". An empty extension gives the executable's name itself.
QString ProgramFilePath(const QString& extension);

// The file name with its extension replaced (or appended when the name has none).
QString ChangeExtension(const QString& path, const QString& extension);

// Whether path names an existing folder / an existing regular file.
bool FolderExists(const QString& path);
bool RegularFileExists(const QString& path);

// How many more descriptors the process may open before it reaches its limit (RLIMIT_NOFILE's
// soft value); a large number when there is no limit.
size_t DescriptorsLeft();

} // namespace taluvo

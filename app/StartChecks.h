// What a start makes sure of before it writes anything: the program's folder (its path, that it
// exists and can be written) and the single-instance lock, each fault said in the program's words.
#pragma once

#include "platform/base/NamedLockFiles.h"

#include <QString>

#include <optional>

namespace taluvo::app {

// The longest path of the database file that SQLite opens, in bytes: its files take paths of at
// most 512 bytes, and it keeps 8 of them for the journal's suffix ("-journal").
constexpr int kDatabasePathLimit = 504;

// Makes the program's folder ready: a path the database can be opened under, the folder made for
// the user alone (0700) when missing, and writable. Nothing when it is ready; else the message
// that says why not, and nothing is left behind.
std::optional<QString> PrepareProgramFolder(const QString& folder);

// The message of a single-instance lock that could not be taken.
QString SingleInstanceLockFailure(const SNamedLockFault& fault);

} // namespace taluvo::app

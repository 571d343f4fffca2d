// The program's thin object layer over SQLite: a connection, a forward-only cursor, a whole-result
// table, a compiled statement with bound parameters (and those the connection keeps compiled), SQL
// formatted with SQLite's own printf, and the exception every SQLite failure becomes. All SQL text
// is 8-bit, in the ANSI code page. Each class has a header of its own; this one brings them all.
#pragma once

#include "core/db/SqlBuffer.h"
#include "core/db/SqlDatabase.h"
#include "core/db/SqlException.h"
#include "core/db/SqlQuery.h"
#include "core/db/SqlStatement.h"
#include "core/db/SqlTable.h"
#include "core/db/SqlTimeLimits.h"
#include "platform/base/WinTypes.h"

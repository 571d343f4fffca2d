// What the wrapper's classes share and their callers do not see: the damage mark and the kept
// statement behind the pointers they hand each other, and the helpers their errors pass through.
#pragma once

#include "core/db/SqlException.h"

#include <functional>
#include <optional>

struct sqlite3_stmt;

struct SSqlDamageMark {
    std::optional<CSqlException> first;
    std::function<void(const CSqlException&)> onFound;
};

struct SSqlKeptStatement {
    explicit SSqlKeptStatement(sqlite3_stmt* compiled)
        : vm(compiled)
    {
    }
    ~SSqlKeptStatement();
    SSqlKeptStatement(const SSqlKeptStatement&) = delete;
    SSqlKeptStatement& operator=(const SSqlKeptStatement&) = delete;

    sqlite3_stmt* const vm;
};

namespace taluvo::sqlwrap {

[[noreturn]] void ThrowWrapperError(const char* message);

// The runtime's decimal conversion, without its undefined overflow: out-of-range values wrap to 32
// bits the way the stored unsigned values expect ("4294967295" reads as -1).
int DecimalToInt(const char* text);

// A kept statement let go of by its holder: no longer in progress, so it holds no read
// transaction, and without its values, so that no use sees those of the one before.
void LetGoOfKept(sqlite3_stmt* vm) noexcept;

// Every SQLite failure of a connection's statements passes here on its way to the caller: one that
// says the file is damaged marks the connection, whoever catches it later and whatever it does then.
const CSqlException& Noted(SSqlDamageMark* mark, const CSqlException& error);

} // namespace taluvo::sqlwrap

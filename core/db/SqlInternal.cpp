/*
 * Helpers shared across the wrapper: finalizing a kept statement when its last holder lets go,
 * throwing the wrapper's errors, parsing scalar text, and recording the first damage a connection
 * meets.
 */
#include "core/db/SqlInternal.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>

SSqlKeptStatement::~SSqlKeptStatement()
{
    sqlite3_finalize(vm);
}

namespace taluvo::sqlwrap {

void ThrowWrapperError(const char* message)
{
    throw CSqlException(SQLWRAP_ERROR, message);
}

int DecimalToInt(const char* text)
{
    if (!text)
        return 0;
    // strtoll stops at the first character that is not a digit, so "12abc" gives 12.
    return static_cast<int>(static_cast<int64_t>(std::strtoll(text, nullptr, 10)));
}

void LetGoOfKept(sqlite3_stmt* vm) noexcept
{
    // The reset repeats the last step's error, which that step reported already.
    sqlite3_reset(vm);
    // Cleared so that the next use starts with every parameter NULL, not the last use's values.
    sqlite3_clear_bindings(vm);
}

const CSqlException& Noted(SSqlDamageMark* mark, const CSqlException& error)
{
    const int primary = error.errorCode() & 0xFF;
    // Only the first damaging error is kept. The low byte is compared, so extended corrupt codes
    // count too. The callback runs after the mark is set.
    if (mark && !mark->first && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)) {
        mark->first = error;
        if (mark->onFound)
            mark->onFound(error);
    }
    return error;
}

} // namespace taluvo::sqlwrap

/*
 * Owns one SQLite-allocated string at a time: format frees the previous one, and clear or the
 * destructor frees it with sqlite3_free.
 */
#include "core/db/SqlBuffer.h"

#include "core/db/SqlInternal.h"

#include <sqlite3.h>

#include <cstdarg>

using taluvo::sqlwrap::ThrowWrapperError;

void CSqlBuffer::clear()
{
    if (m_pBuf) {
        sqlite3_free(m_pBuf);
        m_pBuf = nullptr;
    }
}

char* CSqlBuffer::mprintf(const char* format, ...)
{
    // A null format yields null, so the buffer then holds null.
    if (!format)
        return nullptr;
    va_list args;
    va_start(args, format);
    char* text = sqlite3_vmprintf(format, args);
    va_end(args);
    // SQLite returns null only when it cannot allocate.
    if (!text)
        ThrowWrapperError("Cannot allocate memory");
    return text;
}

void CSqlBuffer::store(char* text)
{
    m_pBuf = text;
}

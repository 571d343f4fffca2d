/*
 * Formats the message once with sqlite3_mprintf and owns it. Copying and assignment make a text of
 * their own, so each object frees only its own message. errorCodeAsString names a code by exact
 * match.
 */
#include "core/db/SqlException.h"

#include <sqlite3.h>

CSqlException::CSqlException(int code, const char* message, bool ownsMessage)
    : m_code(code)
{
    // For example, code 19 with "x" reads "SQLITE_CONSTRAINT[19]: x". An extended code matches no
    // case of the switch and is named UNKNOWN_ERROR, though its number still shows in brackets.
    m_message = sqlite3_mprintf("%s[%d]: %s", errorCodeAsString(code), code, message ? message : "");
    // The given text is freed only after it has been copied into the new message.
    if (ownsMessage && message)
        sqlite3_free(const_cast<char*>(message));
}

CSqlException::CSqlException(const CSqlException& rhs)
    : m_code(rhs.m_code)
    , m_message(rhs.m_message ? sqlite3_mprintf("%s", rhs.m_message) : nullptr)
{
}

CSqlException& CSqlException::operator=(const CSqlException& rhs)
{
    if (this != &rhs) {
        // The copy is made before the old text is freed, so a failed copy leaves no dangling
        // pointer, just a null message.
        char* copy = rhs.m_message ? sqlite3_mprintf("%s", rhs.m_message) : nullptr;
        sqlite3_free(m_message);
        m_code = rhs.m_code;
        m_message = copy;
    }
    return *this;
}

CSqlException::~CSqlException()
{
    // sqlite3_free accepts null, so an exception whose message is null is destroyed without a
    // check.
    sqlite3_free(m_message);
}

const char* CSqlException::errorCodeAsString(int code)
{
    switch (code) {
    case SQLITE_OK:
        return "SQLITE_OK";
    case SQLITE_ERROR:
        return "SQLITE_ERROR";
    case SQLITE_INTERNAL:
        return "SQLITE_INTERNAL";
    case SQLITE_PERM:
        return "SQLITE_PERM";
    case SQLITE_ABORT:
        return "SQLITE_ABORT";
    case SQLITE_BUSY:
        return "SQLITE_BUSY";
    case SQLITE_LOCKED:
        return "SQLITE_LOCKED";
    case SQLITE_NOMEM:
        return "SQLITE_NOMEM";
    case SQLITE_READONLY:
        return "SQLITE_READONLY";
    case SQLITE_INTERRUPT:
        return "SQLITE_INTERRUPT";
    case SQLITE_IOERR:
        return "SQLITE_IOERR";
    case SQLITE_CORRUPT:
        return "SQLITE_CORRUPT";
    case SQLITE_NOTFOUND:
        return "SQLITE_NOTFOUND";
    case SQLITE_FULL:
        return "SQLITE_FULL";
    case SQLITE_CANTOPEN:
        return "SQLITE_CANTOPEN";
    case SQLITE_PROTOCOL:
        return "SQLITE_PROTOCOL";
    case SQLITE_EMPTY:
        return "SQLITE_EMPTY";
    case SQLITE_SCHEMA:
        return "SQLITE_SCHEMA";
    case SQLITE_TOOBIG:
        return "SQLITE_TOOBIG";
    case SQLITE_CONSTRAINT:
        return "SQLITE_CONSTRAINT";
    case SQLITE_MISMATCH:
        return "SQLITE_MISMATCH";
    case SQLITE_MISUSE:
        return "SQLITE_MISUSE";
    case SQLITE_NOLFS:
        return "SQLITE_NOLFS";
    case SQLITE_AUTH:
        return "SQLITE_AUTH";
    case SQLITE_FORMAT:
        return "SQLITE_FORMAT";
    case SQLITE_RANGE:
        return "SQLITE_RANGE";
    case SQLITE_ROW:
        return "SQLITE_ROW";
    case SQLITE_DONE:
        return "SQLITE_DONE";
    // The wrapper's own code, thrown by ThrowWrapperError.
    case SQLWRAP_ERROR:
        return "SQLWRAP_ERROR";
    default:
        return "UNKNOWN_ERROR";
    }
}

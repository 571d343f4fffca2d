// The exception every SQLite failure becomes, and the code of the wrapper's own errors.
#pragma once

// The code of the wrapper's own errors.
constexpr int SQLWRAP_ERROR = 1000;

// Not part of the CCmnException family: handlers turn it into one ("SQL Error. " + message).
class CSqlException {
public:
    // The message reads "<code name>[<code>]: <message>"; with ownsMessage the given text was
    // allocated by SQLite and is freed here.
    CSqlException(int code, const char* message, bool ownsMessage = false);
    CSqlException(const CSqlException& rhs);
    CSqlException& operator=(const CSqlException& rhs);
    virtual ~CSqlException();

    int errorCode() const { return m_code; }
    const char* errorMessage() const { return m_message ? m_message : ""; }
    // Another connection held the database locked longer than the wait allowed (SQLITE_BUSY).
    bool lockedByAnother() const { return (m_code & 0xFF) == 5; }
    // The connection's deadline cut the statement off (SQLITE_INTERRUPT); SQLite rolled it back.
    bool interrupted() const { return (m_code & 0xFF) == 9; }
    static const char* errorCodeAsString(int code);

private:
    int m_code;
    char* m_message; // from sqlite3_mprintf
};

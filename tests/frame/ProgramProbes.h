// What the frame's and the program's tests read from outside: the database through the sqlite3
// tool and the toolbar server's port.
#pragma once

#include "tests/support/TestEnvironment.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace taluvo::test {

// What a shell command prints on its standard output.
inline std::string CommandOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t read;
        while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, read);
        ::pclose(pipe);
    }
    return output;
}

// Runs SQL through the sqlite3 tool and returns what it prints.
inline std::string Sqlite(const std::string& database, const std::string& sql)
{
    static int counter = 0;
    const std::string script = HomeDir() + "/script" + std::to_string(++counter) + ".sql";
    WriteFile(script, sql);
    std::string output = CommandOutput("sqlite3 -batch '" + database + "' < '" + script + "' 2>&1");
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// The names of a database's tables, sorted, on one line (sqlite3's ".tables" lays them out by the
// terminal's width).
inline const std::string kTableNames
    = "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name);";

// Rows for tables PAGES and GROUPS that fill about 230 pages of 4096 bytes: ten groups sorted by
// name, 2,000 pages with long addresses, none due for a day.
inline std::string ManyPagesRows()
{
    return "WITH RECURSIVE g(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM g WHERE i < 10)\n"
           "INSERT INTO GROUPS SELECT i, 'GROUP ' || i, 1, 1, NULL FROM g;\n"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)\n"
           "INSERT INTO PAGES SELECT i, 1 + i % 10, printf('http://example.com/%0180d', i), printf('http://example.com/"
           "%0180d', i), '', '', 'Page ' || i, strftime('%s', 'now'), 4294967295, 1, 1, 86400, 3, 0, 0 FROM n;\n";
}

// The number of a table's n-th leaf page (from 0, in the table's order), as SQLite counts pages.
inline int LeafPage(const std::string& database, const std::string& table, int n)
{
    return std::stoi("0"
        + Sqlite(database,
            "SELECT pageno FROM dbstat WHERE name = '" + table + "' AND pagetype = 'leaf' LIMIT 1 OFFSET "
                + std::to_string(n) + ";"));
}

// Overwrites one page of a database file (numbered from 1) as a disk fault does, with bytes no page
// of SQLite's begins with.
inline void OverwritePage(const std::string& database, int page, int pageSize = 4096)
{
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(page - 1) * pageSize);
    file.write(std::string(static_cast<size_t>(pageSize), '\xA5').data(), pageSize);
}

// The damaged-database box's advice, as the user reads it.
inline const std::string kDamageAdvice
    = "The file is damaged. Restore a copy of it, or recover what it holds with sqlite3 as the README says under "
      "\"Files\": close the program, dump a copy of the file and its \"-wal\" opened read-only (sqlite3 -readonly "
      "copy.db .dump, its last line \"ROLLBACK; -- due to errors\" made \"COMMIT;\") into a new file, and put that "
      "in place only once it passes \"PRAGMA integrity_check\" and holds your pages. Keep the damaged files as they "
      "are.";

constexpr unsigned short kToolbarPort = 6790;

inline sockaddr_in ToolbarAddress()
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(kToolbarPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// True when something accepts connections on the toolbar server's port.
inline bool ToolbarPortAnswers()
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = ToolbarAddress();
    const bool connected = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return connected;
}

} // namespace taluvo::test

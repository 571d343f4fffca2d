// Who owns the socket at the other end of a TCP connection on this machine, as the kernel's socket
// tables name it: the user that created that socket.
//
// Two ways to ask. sock_diag (NETLINK_SOCK_DIAG) looks one socket up by its four addresses and
// ports, at a cost that does not grow with the number of sockets. /proc/net/tcp and tcp6 list
// every socket of the network namespace; a scan of them is the way left where sock_diag cannot
// answer (no diagnostics module, a kernel that refuses the request). Which of them a server uses is
// decided once, when it starts: a socket sock_diag does not find is not there, and scanning the
// tables for it would only cost time that grows with them (a crowd that connects and closes fills
// them). Both name no one for a socket that is not there, that is in TIME_WAIT, or that no process
// holds any more (inode 0: closed by its process and still ending its connection, FIN_WAIT2 say;
// the tables then say uid 0, which is not its owner).
#pragma once

#include "platform/net/WinSock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace taluvo::net {

// One end of a TCP connection: an IPv6 address (an IPv4 one as ::ffff:a.b.c.d, the form a
// dual-stack socket shows it in) and a port in host order.
struct STcpEnd {
    std::array<uint8_t, 16> address {};
    uint16_t port = 0;

    bool operator==(const STcpEnd&) const = default;
    bool IsMappedV4() const;
    // From an IPv4 or IPv6 socket address; nullopt for any other family or a short record.
    static std::optional<STcpEnd> FromSockAddr(const sockaddr* address, socklen_t length);
};

// A socket as the tables list it: its own end, then the end it is connected to.
struct STcpSocketId {
    STcpEnd local;
    STcpEnd remote;
};

// The exact lookup; nullopt when it names no owner, also when sock_diag cannot be asked.
std::optional<uint32_t> SocketOwnerByDiag(const STcpSocketId& socket);
// Whether the exact lookup finds the socket at all, whatever its state (a listening one included).
bool DiagFindsSocket(const STcpSocketId& socket);
// The netlink message of the exact lookup (a header and an inet_diag_req_v2).
std::vector<uint8_t> BuildDiagRequest(const STcpSocketId& socket, uint32_t sequence);
// The owner that a reply to that request names: only a message about that very socket counts.
std::optional<uint32_t> OwnerInDiagReply(const void* reply, size_t length, const STcpSocketId& socket);

// The scan of /proc/net/tcp (for an IPv4 socket) and /proc/net/tcp6.
std::optional<uint32_t> SocketOwnerByScan(const STcpSocketId& socket);
// The owner that one table's text names for the socket; v6 says whether it is the tcp6 table.
std::optional<uint32_t> OwnerInSocketTable(std::string_view table, bool v6, const STcpSocketId& socket);

enum class EPeerOwner {
    Own, // the socket belongs to this process's user
    Foreign, // it belongs to another user
    Unknown, // neither lookup names an owner
};

struct SPeerOwner {
    EPeerOwner verdict = EPeerOwner::Unknown;
    std::optional<uint32_t> uid; // the owner named, if any
};

// The verdict on the owner a lookup named (or not), against the user self.
SPeerOwner JudgePeerOwner(std::optional<uint32_t> owner, uint32_t self);

// The owners of a server's connections, through the one lookup that answers on this machine.
class CPeerOwnerLookup {
public:
    using Lookup = std::function<std::optional<uint32_t>(const STcpSocketId&)>;

    // Decides by asking sock_diag for the server's own listening socket: where it finds that, it
    // is asked for every connection; where it does not, the tables are scanned instead.
    explicit CPeerOwnerLookup(SOCKET listening);
    // With the decision and the two lookups given (tests).
    CPeerOwnerLookup(bool diagAnswers, Lookup exact, Lookup scan);

    static bool DiagAnswersFor(SOCKET listening);
    bool UsesDiag() const { return m_bDiag; }

    // For an accepted connection: the owner of the socket at its other end, against the
    // effective user of this process. Unknown when the connection's addresses cannot be read.
    SPeerOwner LookUp(SOCKET accepted) const;

private:
    bool m_bDiag;
    Lookup m_exact;
    Lookup m_scan;
};

} // namespace taluvo::net

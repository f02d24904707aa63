#include "platform/net/qvNet_Sockets.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct SocketEntry {
    int fd = -1;
    std::vector<int> companions;  // broadcast receivers
    std::size_t nextCompanion = 0;
};

struct SocketTable {
    std::mutex lock;
    std::map<qvNetSocket, SocketEntry> sockets;
    qvNetSocket next = 1;
    int startups = 0;
};

SocketTable& Table() {
    static SocketTable table;
    return table;
}

thread_local int t_lastError = 0;

int MapErrno(int e) {
    switch (e) {
        case EAGAIN: return kQvWsaWouldBlock;
        case EADDRINUSE: return kQvWsaAddressInUse;
        case EADDRNOTAVAIL: return kQvWsaAddressNotAvailable;
        case ENETUNREACH: return kQvWsaNetworkUnreachable;
        case EMSGSIZE: return kQvWsaMessageSize;
        case EINVAL: return kQvWsaInvalidArgument;
        case EBADF:
        case ENOTSOCK: return kQvWsaNotSocket;
        case EACCES: return kQvWsaAccessDenied;
        case ENOBUFS:
        case ENOMEM: return kQvWsaNoBuffers;
        default: return kQvWsaOther;
    }
}

int Fail(int error) {
    t_lastError = error;
    return -1;
}
int FailErrno() { return Fail(MapErrno(errno)); }

// The socket's descriptors, or false (the error kept).
bool Lookup(qvNetSocket socket, SocketEntry* out) {
    SocketTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.sockets.find(socket);
    if (it == t.sockets.end()) {
        Fail(kQvWsaNotSocket);
        return false;
    }
    *out = it->second;
    return true;
}

sockaddr_in ToSockaddr(const std::uint8_t address[16]) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    std::memcpy(&in.sin_port, address + 2, 2);
    std::memcpy(&in.sin_addr, address + 4, 4);
    return in;
}

void FromSockaddr(const sockaddr_in& in, std::uint8_t address[16]) {
    std::memset(address, 0, 16);
    address[0] = static_cast<std::uint8_t>(AF_INET);
    std::memcpy(address + 2, &in.sin_port, 2);
    std::memcpy(address + 4, &in.sin_addr, 4);
}

struct Interface {
    std::uint32_t flags;
    in_addr address;
    in_addr broadcast;
    in_addr mask;
};

// The test adapters of QV_NET_ADAPTERS, or the system's interfaces.
std::vector<Interface> Interfaces() {
    std::vector<Interface> list;
    if (const char* listed = std::getenv("QV_NET_ADAPTERS"); listed && *listed) {
        std::string text = listed;
        std::size_t at = 0;
        while (at <= text.size()) {
            const std::size_t comma = text.find(',', at);
            const std::string item = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            const std::size_t slash = item.find('/');
            Interface entry{kQvIfUp | kQvIfBroadcast, {}, {}, {}};
            if (slash != std::string::npos && inet_pton(AF_INET, item.substr(0, slash).c_str(), &entry.address) == 1 &&
                inet_pton(AF_INET, item.substr(slash + 1).c_str(), &entry.broadcast) == 1) {
                entry.mask.s_addr = ~(entry.address.s_addr ^ entry.broadcast.s_addr);
                list.push_back(entry);
            }
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        return list;
    }
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    for (ifaddrs* i = all; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        Interface entry{};
        if (i->ifa_flags & IFF_UP) entry.flags |= kQvIfUp;
        if (i->ifa_flags & IFF_BROADCAST) entry.flags |= kQvIfBroadcast;
        if (i->ifa_flags & IFF_LOOPBACK) entry.flags |= kQvIfLoopback;
        if (i->ifa_flags & IFF_POINTOPOINT) entry.flags |= kQvIfPointToPoint;
        entry.address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        if (i->ifa_netmask) entry.mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr;
        if ((i->ifa_flags & IFF_BROADCAST) && i->ifa_broadaddr) {
            entry.broadcast = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr;
        }
        list.push_back(entry);
    }
    freeifaddrs(all);
    return list;
}

int BindCompanion(in_addr address, in_port_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = port;
    in.sin_addr = address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One datagram from fd, discarding any that would not fit. 1: one received; 0: nothing waiting; -1 error.
int ReceiveOne(int fd, std::uint8_t* buffer, std::size_t capacity, std::size_t* received, sockaddr_in* from) {
    for (;;) {
        socklen_t length = sizeof *from;
        const ssize_t n = ::recvfrom(fd, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(from), &length);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            if (errno == EINTR) continue;
            return -1;
        }
        if (static_cast<std::size_t>(n) > capacity) continue;  // longer than the buffer: dropped whole
        *received = static_cast<std::size_t>(n);
        return 1;
    }
}

}  // namespace

int qvNet_WSAStartup() {
    std::lock_guard<std::mutex> guard(Table().lock);
    ++Table().startups;
    return 0;
}

int qvNet_WSACleanup() {
    std::lock_guard<std::mutex> guard(Table().lock);
    if (Table().startups > 0) --Table().startups;
    return 0;
}

int qvNet_GetStartupCount() {
    std::lock_guard<std::mutex> guard(Table().lock);
    return Table().startups;
}

int qvNet_WSAGetLastError() { return t_lastError; }

bool qvNet_HasIPv4Datagram() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

qvNetSocket qvNet_Socket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        FailErrno();
        return kQvNetNoSocket;
    }
    SocketTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const qvNetSocket handle = t.next++;
    t.sockets[handle].fd = fd;
    return handle;
}

int qvNet_CloseSocket(qvNetSocket socket) {
    SocketTable& t = Table();
    SocketEntry entry;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        const auto it = t.sockets.find(socket);
        if (it == t.sockets.end()) return Fail(kQvWsaNotSocket);
        entry = it->second;
        t.sockets.erase(it);
    }
    for (const int fd : entry.companions) ::close(fd);
    return ::close(entry.fd) == 0 ? 0 : FailErrno();
}

int qvNet_SetNonBlocking(qvNetSocket socket) {
    SocketEntry entry;
    if (!Lookup(socket, &entry)) return -1;
    const int flags = fcntl(entry.fd, F_GETFL, 0);
    if (flags < 0 || fcntl(entry.fd, F_SETFL, flags | O_NONBLOCK) != 0) return FailErrno();
    return 0;
}

int qvNet_SetBroadcast(qvNetSocket socket) {
    SocketEntry entry;
    if (!Lookup(socket, &entry)) return -1;
    const int one = 1;
    return setsockopt(entry.fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0 ? 0 : FailErrno();
}

int qvNet_Bind(qvNetSocket socket, const std::uint8_t address[16]) {
    SocketEntry entry;
    if (!Lookup(socket, &entry)) return -1;
    const sockaddr_in in = ToSockaddr(address);
    if (::bind(entry.fd, reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) return FailErrno();
    // The port the system gave (a bind at port 0 picks one): the companions share it.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(entry.fd, reinterpret_cast<sockaddr*>(&bound), &length);
    std::vector<int> companions;
    std::vector<in_addr_t> heard;  // the broadcast addresses a companion listens on
    const auto listen = [&](in_addr at) {
        if (std::find(heard.begin(), heard.end(), at.s_addr) != heard.end()) return;
        const int fd = BindCompanion(at, bound.sin_port);
        if (fd < 0) return;
        companions.push_back(fd);
        heard.push_back(at.s_addr);
    };
    for (const Interface& i : Interfaces()) {
        if (i.address.s_addr != in.sin_addr.s_addr || !(i.flags & kQvIfBroadcast) || i.broadcast.s_addr == 0) continue;
        listen(i.broadcast);
    }
    // A socket on this machine's loop-back network hears the loop-back network's broadcast only: a
    // broadcast to 255.255.255.255 may come from any machine of the network, and nothing from outside
    // reaches a loop-back address otherwise. Any other address also hears the limited broadcast, as a
    // socket bound to its adapter does on the system the transport was written for.
    const bool loopback = (ntohl(in.sin_addr.s_addr) >> 24) == kQvLoopbackNetwork;
    in_addr everyone{};
    everyone.s_addr = loopback ? htonl(kQvLoopbackBroadcast) : INADDR_BROADCAST;
    if (in.sin_addr.s_addr != INADDR_ANY) listen(everyone);
    SocketTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.sockets.find(socket);
    if (it == t.sockets.end()) {
        for (const int fd : companions) ::close(fd);
        return Fail(kQvWsaNotSocket);
    }
    it->second.companions = companions;
    return 0;
}

int qvNet_GetSockName(qvNetSocket socket, std::uint8_t address[16], int* length) {
    SocketEntry entry;
    if (!Lookup(socket, &entry)) return -1;
    sockaddr_in in{};
    socklen_t size = sizeof in;
    if (getsockname(entry.fd, reinterpret_cast<sockaddr*>(&in), &size) != 0) return FailErrno();
    FromSockaddr(in, address);
    if (length) *length = 16;
    return 0;
}

int qvNet_GetBufferSize(qvNetSocket socket, int which, int* value) {
    SocketEntry entry;
    if (!Lookup(socket, &entry)) return -1;
    int size = 0;
    socklen_t length = sizeof size;
    const int option = which == kQvSockSendBuffer ? SO_SNDBUF : SO_RCVBUF;
    if (getsockopt(entry.fd, SOL_SOCKET, option, &size, &length) != 0) return FailErrno();
    if (value) *value = size;
    return 0;
}

int qvNet_GetInterfaceList(qvNetSocket socket, std::uint8_t* buffer, std::size_t capacity, std::size_t* bytes) {
    SocketEntry entry;
    if (!Lookup(socket, &entry)) return -1;
    if (bytes) *bytes = 0;
    std::size_t written = 0;
    for (const Interface& i : Interfaces()) {
        if (written + kQvInterfaceEntryBytes > capacity) break;
        std::uint8_t* e = buffer + written;
        std::memset(e, 0, kQvInterfaceEntryBytes);
        std::memcpy(e, &i.flags, 4);  // little-endian on this machine, as the entry wants
        const in_addr addresses[3] = {i.address, i.broadcast, i.mask};
        for (int k = 0; k < 3; ++k) {
            std::uint8_t* a = e + 4 + 24 * k;
            a[0] = static_cast<std::uint8_t>(AF_INET);
            std::memcpy(a + 4, &addresses[k], 4);
        }
        written += kQvInterfaceEntryBytes;
    }
    if (bytes) *bytes = written;
    return 0;
}

int qvNet_RecvFrom(qvNetSocket socket, std::uint8_t* buffer, std::size_t capacity, std::size_t* received,
                   std::uint8_t from[16], int* from_length) {
    SocketEntry entry;
    if (!Lookup(socket, &entry)) return -1;
    sockaddr_in sender{};
    // The unicast socket first, then the companions.
    std::vector<int> fds{entry.fd};
    fds.insert(fds.end(), entry.companions.begin(), entry.companions.end());
    for (const int fd : fds) {
        const int got = ReceiveOne(fd, buffer, capacity, received, &sender);
        if (got < 0) return FailErrno();
        if (got == 0) continue;
        FromSockaddr(sender, from);
        if (from_length) *from_length = 16;
        return 0;
    }
    return Fail(kQvWsaWouldBlock);
}

int qvNet_SendTo(qvNetSocket socket, const std::uint8_t* data, std::size_t length, const std::uint8_t to[16]) {
    SocketEntry entry;
    if (!Lookup(socket, &entry)) return -1;
    const sockaddr_in in = ToSockaddr(to);
    const ssize_t n = ::sendto(entry.fd, data, length, 0, reinterpret_cast<const sockaddr*>(&in), sizeof in);
    if (n < 0) return FailErrno();
    return 0;
}

void qvNet_AddressText(const std::uint8_t address[4], char* text, std::size_t size) {
    if (!text || size == 0) return;
    text[0] = 0;
    in_addr in{};
    std::memcpy(&in, address, 4);
    if (!inet_ntop(AF_INET, &in, text, static_cast<socklen_t>(size))) text[0] = 0;
}

/*
 * Owns the process's one UDP socket and all that goes with it in a single static UdpTransport.
 * qv_Udp_Open binds the socket, settles the broadcast address, reads back the bound address and
 * sizes the receive buffer; without a socket, sending and receiving return 0 and do nothing.
 * Received packets point into the shared buffer, so a receive overwrites the one before. Reported
 * socket failures go through SocketFailure, which keeps the platform's code for
 * qv_Udp_GetLastSocketError and gives the caller one generic error.
 */
#include "engine/network/udp/qv_Udp.h"

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/system/time/qv_Time.h"
#include "platform/net/qvNet_Sockets.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr std::size_t kQvInterfaceListBytes = 1216;  // 16 entries of 76 bytes

struct UdpTransport {
    qvNetSocket socket = kQvNetNoSocket;
    std::uint8_t kind = 0;
    std::uint16_t port = kQvUdpDefaultPort;
    qvNetAddress local;
    qvNetAddress broadcast;
    std::vector<std::uint8_t> receiveBuffer;
    int lastError = 0;
};

UdpTransport& Transport() {
    static UdpTransport transport;
    return transport;
}

// Has to run before any further socket call, which could replace the platform's last error. That
// is why the failure paths take this result first and close the socket afterwards.
int SocketFailure(UdpTransport& t) {
    t.lastError = qvNet_WSAGetLastError();
    return kQvNetErrGeneric;
}

void TraceAddress(const char* label, const std::uint8_t* sockaddr) {
    char text[32];
    // The address bytes follow the two-byte family and the two-byte port.
    qvNet_AddressText(sockaddr + 4, text, sizeof text);
    qv_NetTrace("%s: %s", label, text);
}

}  // namespace

int qv_Udp_HasDatagramProtocol(std::uint8_t* has) {
    if (!has) return 0;
    *has = qvNet_HasIPv4Datagram() ? 1 : 0;
    return 0;
}

int qv_Udp_EnumerateAdapters(std::unique_ptr<qvNetAdapterDesc>** tail, const qvSessionProvider* provider) {
    UdpTransport& t = Transport();
    // This socket serves just the interface query and is closed on each way out; the transport's
    // own socket is not touched.
    const qvNetSocket probe = qvNet_Socket();
    if (probe == kQvNetNoSocket) return SocketFailure(t);
    std::uint8_t list[kQvInterfaceListBytes];
    std::size_t bytes = 0;
    if (qvNet_GetInterfaceList(probe, list, sizeof list, &bytes) != 0) {
        const int result = SocketFailure(t);
        qvNet_CloseSocket(probe);
        return result;
    }
    // The bound leaves out an incomplete entry at the end of the list.
    for (std::size_t at = 0; at + kQvInterfaceEntryBytes <= bytes; at += kQvInterfaceEntryBytes) {
        const std::uint8_t* entry = list + at;
        std::uint32_t flags = 0;
        std::memcpy(&flags, entry, 4);
        TraceAddress("Address", entry + 4);
        TraceAddress("Broadcast", entry + 28);
        TraceAddress("NetMask", entry + 52);
        if ((flags & kQvIfLoopback) || !(flags & kQvIfUp) || entry[4 + 4] == 0) continue;
        std::unique_ptr<qvNetAdapterDesc> adapter(new (std::nothrow) qvNetAdapterDesc);
        if (!adapter) {
            qvNet_CloseSocket(probe);
            return kQvNetErrOutOfMemory;
        }
        std::snprintf(adapter->name, sizeof adapter->name, "%s",
                      (flags & kQvIfPointToPoint) ? "WinSock: UDP/IP: Dial-up" : "WinSock: UDP/IP: Local Area Network");
        // The port stays 0 here because qv_Udp_Open writes the configured port into its own copy
        // of the address.
        adapter->address = qv_NetAddress_MakeIPv4(entry[8], entry[9], entry[10], entry[11], 0);
        adapter->provider = provider;
        // Ownership passes to the list. Without a tail the description is destroyed at the end of
        // this turn, and the interfaces have merely been traced.
        if (tail && *tail) {
            **tail = std::move(adapter);
            *tail = &(**tail)->next;
        }
    }
    return qvNet_CloseSocket(probe) == 0 ? 0 : SocketFailure(t);
}

int qv_Udp_Open(const qvNetAdapterDesc* adapter) {
    UdpTransport& t = Transport();
    if (!adapter || adapter->transportKind != kQvNetTransportUdp) return kQvNetErrInvalidService;
    const qvNetSocket socket = qvNet_Socket();
    if (socket == kQvNetNoSocket) return SocketFailure(t);
    t.local = adapter->address;
    std::uint8_t bind_to[16] = {};
    std::memcpy(bind_to, adapter->address.data, 16);
    // The port goes in network order, high byte first: 5000 is 0x1388, so the bytes are 0x13 and
    // 0x88.
    bind_to[2] = static_cast<std::uint8_t>(t.port >> 8);
    bind_to[3] = static_cast<std::uint8_t>(t.port);
    if (qvNet_Bind(socket, bind_to) != 0) {
        const int result = SocketFailure(t);
        qvNet_CloseSocket(socket);  // never left half-open
        return result;
    }
    // From here the transport holds the socket, so the later error returns leave it for
    // qv_Udp_Close to release.
    t.socket = socket;
    t.broadcast.kind = kQvNetAddrSocket;
    t.broadcast.length = kQvNetIPv4Length;
    // An IPv4 broadcast address set earlier, by qv_Udp_SetBroadcastAddress or a previous open, is
    // kept; just its port is brought up to date below.
    if (qv_NetAddress_GetFamily(t.broadcast) != kQvNetFamilyIPv4) {
        // A socket on the loop-back network broadcasts on it (it hears nothing else, qvNet_Bind).
        const bool loopback = adapter->address.data[4] == kQvLoopbackNetwork;
        t.broadcast = loopback ? qv_NetAddress_MakeIPv4(127, 255, 255, 255, t.port)
                               : qv_NetAddress_MakeIPv4(255, 255, 255, 255, t.port);
    }
    qv_NetAddress_SetPort(t.broadcast, t.port);
    if (qvNet_SetBroadcast(socket) != 0 || qvNet_SetNonBlocking(socket) != 0) return SocketFailure(t);
    std::uint8_t name[16] = {};
    int length = 0;
    if (qvNet_GetSockName(socket, name, &length) != 0) return SocketFailure(t);
    // What the socket reports replaces the adapter's address taken above, so the port is the one
    // really bound.
    t.local = qvNetAddress{};
    t.local.kind = kQvNetAddrSocket;
    t.local.length = static_cast<std::uint8_t>(length);
    std::memcpy(t.local.data, name, 8);  // family, port, address; the eight trailing bytes stay zero
    // This machine's member description takes the local address as both its reported and its seen-from
    // address (the local-network provider reads it with qv_Udp_GetLocalAddress when it makes one).
    qvUdpBufferQuery query;
    query.id = kQvUdpQueryReceiveBuffer;
    // Asked through the adapter's provider, whose information entry answers for its transport.
    const qvSessionProvider* provider = adapter->provider;
    const int result = provider && provider->GetInfo ? provider->GetInfo(&query) : qv_Udp_GetBufferSize(&query);
    if (result != 0) return result;
    // Never smaller than the largest datagram the receive side takes in.
    const std::size_t size = query.value > static_cast<int>(kQvNetLargestDatagram) ? static_cast<std::size_t>(query.value)
                                                                                  : kQvNetLargestDatagram + 1;
    try {
        t.receiveBuffer.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return kQvNetErrOutOfMemory;
    }
    t.kind = kQvNetTransportUdp;
    return 0;
}

// The port, the broadcast address and the local address survive a close, so a later open starts
// from the same settings. Closing twice does no harm, as the socket is marked as gone the first
// time.
int qv_Udp_Close() {
    UdpTransport& t = Transport();
    if (t.socket != kQvNetNoSocket) {
        qvNet_CloseSocket(t.socket);
        t.socket = kQvNetNoSocket;
    }
    t.kind = 0;
    t.receiveBuffer = {};
    return 0;
}

bool qv_Udp_IsOpen() { return Transport().socket != kQvNetNoSocket; }

int qv_Udp_GetBufferSize(qvUdpBufferQuery* query) {
    UdpTransport& t = Transport();
    if (!query) return kQvNetErrUnsupported;
    if (query->id != kQvUdpQuerySendBuffer && query->id != kQvUdpQueryReceiveBuffer) return kQvNetErrUnsupported;
    int value = 0;
    if (qvNet_GetBufferSize(t.socket, query->id == kQvUdpQuerySendBuffer ? kQvSockSendBuffer : kQvSockReceiveBuffer,
                            &value) != 0) {
        query->value = 0;
        return SocketFailure(t);
    }
    query->value = value;
    return 0;
}

int qv_Udp_Receive(qvNetPacket* packet) {
    UdpTransport& t = Transport();
    if (!packet) return kQvNetErrGeneric;
    packet->length = 0;
    packet->data = nullptr;
    // Before a complete open, and after a close, the buffer is empty; that counts as nothing
    // waiting, not as an error.
    if (t.socket == kQvNetNoSocket || t.receiveBuffer.empty()) return 0;
    std::size_t received = 0;
    std::uint8_t from[16] = {};
    int from_length = 0;
    if (qvNet_RecvFrom(t.socket, t.receiveBuffer.data(), t.receiveBuffer.size(), &received, from, &from_length) != 0) {
        // An empty non-blocking socket reports this error. It is the ordinary idle case, so it is
        // not kept as the last error.
        if (qvNet_WSAGetLastError() == kQvWsaWouldBlock) return 0;
        return SocketFailure(t);
    }
    packet->address = qvNetAddress{};
    packet->address.kind = kQvNetAddrSocket;
    packet->address.length = static_cast<std::uint8_t>(from_length);
    // Family, port and address are copied; the rest of the address stays zero from the reset
    // above, in the same form as the local address.
    std::memcpy(packet->address.data, from, 8);
    packet->length = static_cast<std::uint32_t>(received);
    packet->data = t.receiveBuffer.data();
    return 0;
}

int qv_Udp_Send(qvNetPacket* packet) {
    UdpTransport& t = Transport();
    if (t.socket == kQvNetNoSocket || !packet) return 0;
    // One packet buffer serves all destinations: its sequence bytes are rewritten before each
    // send, so the sends must stay one after another.
    for (qvNetDestination* node = packet->destinations; node; node = node->next) {
        const qvNetAddress* to = nullptr;
        switch (node->address.kind) {
            case kQvNetAddrSocket28:
            case kQvNetAddrSocket: to = &node->address; break;
            case kQvNetAddrBroadcast: to = &t.broadcast; break;
            default: return kQvNetErrInvalidAddress;
        }
        std::uint16_t sequence = 0;
        if (packet->length >= 4 && packet->data) {
            for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
                // A leaving member's counter is not advanced. When no other member has the
                // address, as with a general broadcast, the datagram carries sequence 0.
                if (m->flags & kQvNetMemberLeaving) continue;
                if (qv_DataDist_SameAddress(&node->address, &m->address)) {
                    // Counting per member gives each receiver an unbroken run of numbers, in which
                    // a gap means loss. One counter for all destinations would show gaps that are
                    // none.
                    sequence = m->datagramCounter++;
                    break;
                }
            }
            // Low byte first, after the two length bytes: 300 is 0x012C, so the bytes are 0x2C and
            // 0x01.
            packet->data[2] = static_cast<std::uint8_t>(sequence);
            packet->data[3] = static_cast<std::uint8_t>(sequence >> 8);
        }
        char text[64];
        qv_NetAddress_ToText(text, sizeof text, &node->address);
        qv_NetTrace("Sending %d to: %s (%.3f) size %d", sequence, text, static_cast<double>(qv_Time_GetGameTime()),
                    static_cast<int>(packet->length));
        if (qv_NetAddress_GetFamily(*to) == 0) continue;  // unset: skipped
        if (qvNet_SendTo(t.socket, packet->data, packet->length, to->data) != 0) {
            if (qvNet_WSAGetLastError() == kQvWsaIoPending) return 0;
            return SocketFailure(t);
        }
    }
    return 0;
}

void qv_Udp_SetPort(std::uint16_t port) { Transport().port = port; }
std::uint16_t qv_Udp_GetPort() { return Transport().port; }
const qvNetAddress& qv_Udp_GetBroadcastAddress() { return Transport().broadcast; }
void qv_Udp_SetBroadcastAddress(const qvNetAddress& address) { Transport().broadcast = address; }
const qvNetAddress& qv_Udp_GetLocalAddress() { return Transport().local; }
int qv_Udp_GetLastSocketError() { return Transport().lastError; }

void qv_Udp_ResetState() {
    // The close must come first, because the assignment below would overwrite the socket handle
    // while it is still open.
    qv_Udp_Close();
    Transport() = UdpTransport{};
}

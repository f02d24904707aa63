/*
 * Builds, compares, parses and prints address records by working on their bytes directly, so
 * results do not depend on the machine's byte order. Parsing goes through the IPv4 builder, which
 * stores its port through the port setter, while printing reads through the getters. The same data
 * bytes hold either a socket address or a member mask, and the accessors never check the kind, so
 * the caller must pair them correctly.
 */
#include "engine/network/qv_NetAddress.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kFamilyAt = 0;
constexpr std::size_t kPortAt = 2;
constexpr std::size_t kIPv4At = 4;

}  // namespace

std::uint16_t qv_NetAddress_GetFamily(const qvNetAddress& address) {
    // The family is stored low byte first, the reverse of the port: bytes 23, 0 read as 23.
    return static_cast<std::uint16_t>(address.data[kFamilyAt] | (address.data[kFamilyAt + 1] << 8));
}

std::uint16_t qv_NetAddress_GetPort(const qvNetAddress& address) {
    return static_cast<std::uint16_t>((address.data[kPortAt] << 8) | address.data[kPortAt + 1]);
}

void qv_NetAddress_SetPort(qvNetAddress& address, std::uint16_t port) {
    // High byte first: port 8080 (0x1F90) is stored as 0x1F, 0x90.
    address.data[kPortAt] = static_cast<std::uint8_t>(port >> 8);
    address.data[kPortAt + 1] = static_cast<std::uint8_t>(port);
}

qvNetAddress qv_NetAddress_MakeIPv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                    std::uint16_t port) {
    qvNetAddress address;
    address.kind = kQvNetAddrSocket;
    address.length = kQvNetIPv4Length;
    // The high family byte and the eight trailing bytes keep the zeros of the fresh record.
    address.data[kFamilyAt] = static_cast<std::uint8_t>(kQvNetFamilyIPv4);
    qv_NetAddress_SetPort(address, port);
    address.data[kIPv4At] = a;
    address.data[kIPv4At + 1] = b;
    address.data[kIPv4At + 2] = c;
    address.data[kIPv4At + 3] = d;
    return address;
}

bool qv_NetAddress_HasMember(const qvNetAddress& address, int member_id) {
    // Ids outside 0 to 31 count as absent; a negative one would otherwise index before the array.
    if (member_id < 0 || member_id >= kQvNetMaskBytes * 8) return false;
    return (address.data[member_id / 8] >> (member_id % 8)) & 1u;
}

void qv_NetAddress_SetMember(qvNetAddress& address, int member_id, bool on) {
    if (member_id < 0 || member_id >= kQvNetMaskBytes * 8) return;
    // Member 10 lands in byte 1 as bit 2, the value 0x04.
    const auto bit = static_cast<std::uint8_t>(1u << (member_id % 8));
    std::uint8_t& byte = address.data[member_id / 8];
    byte = static_cast<std::uint8_t>(on ? (byte | bit) : (byte & ~bit));
}

bool qv_NetAddress_Equal(const qvNetAddress& a, const qvNetAddress& b) {
    if (a.kind != b.kind || a.length != b.length) return false;
    // The length byte can exceed the 28 bytes stored, so the comparison is capped. With length 0
    // no data bytes count, so two masks match whatever their members unless their length is set.
    const std::size_t length = a.length <= sizeof a.data ? a.length : sizeof a.data;
    return std::memcmp(a.data, b.data, length) == 0;
}

int qv_NetAddress_FromText(qvNetAddress* address, const char* text) {
    if (!address) return 0;
    *address = qvNetAddress{};
    int n[5] = {};
    if (text) std::sscanf(text, "%d.%d.%d.%d:%d", &n[0], &n[1], &n[2], &n[3], &n[4]);
    *address = qv_NetAddress_MakeIPv4(static_cast<std::uint8_t>(n[0]), static_cast<std::uint8_t>(n[1]),
                                      static_cast<std::uint8_t>(n[2]), static_cast<std::uint8_t>(n[3]),
                                      static_cast<std::uint16_t>(n[4]));
    return 0;
}

int qv_NetAddress_ToText(char* text, std::size_t size, const qvNetAddress* address) {
    if (!text || size == 0) return 0;
    if (!address) {
        std::snprintf(text, size, "Address Format Error!");
        return 0;
    }
    // Only these kinds have their family read; a broadcast address ends in the format error text
    // below.
    if (address->kind == kQvNetAddrSocket28 || address->kind == kQvNetAddrSocket) {
        const std::uint16_t family = qv_NetAddress_GetFamily(*address);
        const unsigned port = qv_NetAddress_GetPort(*address);
        if (family == kQvNetFamilyIPv4) {
            const std::uint8_t* ip = address->data + kIPv4At;
            std::snprintf(text, size, "%u.%u.%u.%u:%u", ip[0], ip[1], ip[2], ip[3], port);
        } else if (family == kQvNetFamilyIPv6) {
            const std::uint8_t* ip = address->data + 8;  // after family, port and the flow information
            unsigned group[8];
            for (int i = 0; i < 8; ++i) group[i] = static_cast<unsigned>(ip[2 * i] | (ip[2 * i + 1] << 8));
            std::snprintf(text, size, "%u.%u.%u.%u.%u.%u.%u.%u:%u", group[0], group[1], group[2], group[3],
                          group[4], group[5], group[6], group[7], port);
        } else {
            std::snprintf(text, size, "Address Family Error!");
        }
    } else if (address->kind == kQvNetAddrLoopback) {
        std::snprintf(text, size, "Loop Back!");
    } else {
        std::snprintf(text, size, "Address Format Error!");
    }
    return 0;
}

// qvNetAddress: the network's 30-byte address record, shared by the message layer, its transports and the
// packet records that carry datagrams between them.
//
//   offset  width  field
//   0       u8     kind (below)
//   1       u8     length of the socket address (16 for IPv4); for the member kinds 6 and 7 the mask length
//   2       28     socket address: u16 family (2 IPv4, 23 IPv6), u16 port in network order, four address
//                  bytes and eight zero bytes for IPv4; for kinds 6 and 7 the member mask (member id n is
//                  bit n mod 8 of byte 2 + n / 8; the layer uses four mask bytes, ids 0 to 31)
//
// Kinds 2, 3 and 4 reach a socket; 5, 6 and 7 are the layer's own fan-out kinds and never do.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t kQvNetAddrNone = 0;
inline constexpr std::uint8_t kQvNetAddrSocket28 = 2;   // a socket address of 28 bytes
inline constexpr std::uint8_t kQvNetAddrSocket = 3;     // a socket address of the given length
inline constexpr std::uint8_t kQvNetAddrBroadcast = 4;  // the transport's broadcast address
inline constexpr std::uint8_t kQvNetAddrLoopback = 5;   // this machine, never on the wire
inline constexpr std::uint8_t kQvNetAddrAllBut = 6;     // every other member except those in the mask
inline constexpr std::uint8_t kQvNetAddrListed = 7;     // exactly the members in the mask

inline constexpr std::uint16_t kQvNetFamilyIPv4 = 2;
inline constexpr std::uint16_t kQvNetFamilyIPv6 = 23;
inline constexpr std::uint8_t kQvNetIPv4Length = 16;
inline constexpr std::uint8_t kQvNetMaskBytes = 4;

struct qvNetAddress {
    std::uint8_t kind = 0;
    std::uint8_t length = 0;
    std::uint8_t data[28] = {};
};
static_assert(sizeof(qvNetAddress) == 30);

// Field access on the socket address (host-order values; the record keeps the port in network order).
std::uint16_t qv_NetAddress_GetFamily(const qvNetAddress& address);
std::uint16_t qv_NetAddress_GetPort(const qvNetAddress& address);
void qv_NetAddress_SetPort(qvNetAddress& address, std::uint16_t port);
// Kind 3, length 16, family 2, the four address bytes and the port.
qvNetAddress qv_NetAddress_MakeIPv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                                    std::uint16_t port);
// The member mask of kinds 6 and 7.
bool qv_NetAddress_HasMember(const qvNetAddress& address, int member_id);
void qv_NetAddress_SetMember(qvNetAddress& address, int member_id, bool on);
// Byte-wise equality of kind, length and the socket address bytes the length covers.
bool qv_NetAddress_Equal(const qvNetAddress& a, const qvNetAddress& b);

// Parses "%d.%d.%d.%d:%d" into kind 3, length 16, family 2 (the low byte of each address number, the port
// in network order). Numbers the text lacks stay 0. Returns 0.
int qv_NetAddress_FromText(qvNetAddress* address, const char* text);
// The transport's text of an address: "a.b.c.d:port" for IPv4, eight groups and the port for IPv6,
// "Address Family Error!" for another family, "Loop Back!" for kind 5, "Address Format Error!" for any
// other kind. Writes at most size bytes with the terminator. Returns 0.
int qv_NetAddress_ToText(char* text, std::size_t size, const qvNetAddress* address);

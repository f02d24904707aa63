// qvNet_Sockets: the socket calls the UDP transport makes, over BSD sockets.
//
// Socket addresses travel as the 16-byte IPv4 form both systems share on x86-64: u16 family (2), u16 port
// in network order, four address bytes, eight zero bytes.
//
// Broadcast reception: Linux delivers a datagram sent to a broadcast address only to sockets bound to the
// wildcard or to that broadcast address, while the transport binds its adapter's own address. So every
// socket bound here gets companion receive sockets, bound with SO_REUSEADDR at the same port to the
// adapter's directed broadcast address and to 255.255.255.255; a receive reads whichever has a datagram.
// A socket bound on the loop-back network (127.0.0.0/8) hears 127.255.255.255 instead of 255.255.255.255,
// which machines of the network outside may send to: a loop-back host hears this machine only.
// Unicast stays exclusive: a second bind of the same address and port fails as address-in-use.
//
// Interfaces: getifaddrs, turned into 76-byte entries of u32 flags and three 24-byte socket addresses
// (address, broadcast, net mask). QV_NET_ADAPTERS replaces the list for tests: a comma-separated list of
// "address/broadcast" pairs (for example "127.0.0.2/127.255.255.255"), each listed up, broadcast-capable
// and not loop-back. Nothing else is ever guessed.
//
// Errors: the last failure of the calling thread, as the transport's error codes (below).
//
// Threads: one thread receives on a socket while another sends on it; open and close happen while
// neither does. The socket table has a lock.
#pragma once

#include <cstddef>
#include <cstdint>

using qvNetSocket = int;  // 0: no socket

// The loop-back network's first address byte and its broadcast address (host order).
inline constexpr std::uint32_t kQvLoopbackNetwork = 127;
inline constexpr std::uint32_t kQvLoopbackBroadcast = 0x7FFFFFFFu;
inline constexpr qvNetSocket kQvNetNoSocket = 0;

// Error codes (the values the transport's log shows).
inline constexpr int kQvWsaWouldBlock = 10035;
inline constexpr int kQvWsaAddressInUse = 10048;
inline constexpr int kQvWsaAddressNotAvailable = 10049;
inline constexpr int kQvWsaNetworkUnreachable = 10051;
inline constexpr int kQvWsaMessageSize = 10040;
inline constexpr int kQvWsaInvalidArgument = 10022;
inline constexpr int kQvWsaNotSocket = 10038;
inline constexpr int kQvWsaAccessDenied = 10013;
inline constexpr int kQvWsaNoBuffers = 10055;
inline constexpr int kQvWsaOther = 10050;
inline constexpr int kQvWsaIoPending = 997;

// Interface entry flags.
inline constexpr std::uint32_t kQvIfUp = 1;
inline constexpr std::uint32_t kQvIfBroadcast = 2;
inline constexpr std::uint32_t kQvIfLoopback = 4;
inline constexpr std::uint32_t kQvIfPointToPoint = 8;
inline constexpr std::size_t kQvInterfaceEntryBytes = 76;

inline constexpr int kQvSockSendBuffer = 1;
inline constexpr int kQvSockReceiveBuffer = 2;

// Counted start-up and clean-up; nothing else to do on this system.
int qvNet_WSAStartup();
int qvNet_WSACleanup();
int qvNet_GetStartupCount();

// The last error of the calling thread.
int qvNet_WSAGetLastError();

// True when an IPv4 datagram socket can be made (a probe socket opens and closes).
bool qvNet_HasIPv4Datagram();

// A new IPv4 UDP socket, or kQvNetNoSocket.
qvNetSocket qvNet_Socket();
// Every call below answers 0, or -1 with the error kept.
int qvNet_CloseSocket(qvNetSocket socket);
int qvNet_SetNonBlocking(qvNetSocket socket);
int qvNet_SetBroadcast(qvNetSocket socket);
// Binds the socket to a 16-byte address, with its broadcast companions.
int qvNet_Bind(qvNetSocket socket, const std::uint8_t address[16]);
int qvNet_GetSockName(qvNetSocket socket, std::uint8_t address[16], int* length);
int qvNet_GetBufferSize(qvNetSocket socket, int which, int* value);
// Fills buffer with interface entries; *bytes gets the bytes written (a whole number of entries).
int qvNet_GetInterfaceList(qvNetSocket socket, std::uint8_t* buffer, std::size_t capacity, std::size_t* bytes);
// One datagram from the socket or a companion: *received its length and from its sender. Nothing
// waiting: -1 with kQvWsaWouldBlock. A datagram longer than capacity is discarded whole (never
// delivered cut) and the next one looked for.
int qvNet_RecvFrom(qvNetSocket socket, std::uint8_t* buffer, std::size_t capacity, std::size_t* received,
                   std::uint8_t from[16], int* from_length);
int qvNet_SendTo(qvNetSocket socket, const std::uint8_t* data, std::size_t length, const std::uint8_t to[16]);
// The dotted text of four address bytes.
void qvNet_AddressText(const std::uint8_t address[4], char* text, std::size_t size);

// qv_Udp: the UDP socket transport, the lowest layer of the network stack. One non-blocking IPv4 UDP
// socket bound to a chosen adapter at a configurable port (default 5000), with broadcast on. It sends the
// layer's bundles to destination lists, stamping each datagram with the destination member's running
// sequence number, and receives one datagram at a time. Exactly one transport per process.
//
// Threads: the receive thread calls qv_Udp_Receive while the main thread sends, formats addresses and
// queries the transport; open and close run on the main thread while no receive thread runs.
#pragma once

#include "engine/network/qv_NetAdapter.h"
#include "engine/network/qv_NetAddress.h"
#include "engine/network/qv_NetPacket.h"

#include <cstdint>
#include <memory>

inline constexpr std::uint16_t kQvUdpDefaultPort = 5000;
inline constexpr int kQvUdpQuerySendBuffer = 11;
inline constexpr int kQvUdpQueryReceiveBuffer = 12;

// Sets *has to 1 when an IPv4 datagram protocol is present, else 0.
int qv_Udp_HasDatagramProtocol(std::uint8_t* has);
// Appends one description per usable interface (up, not loop-back, a non-zero first address byte) at
// *tail, moving tail to the last next field. 0; 123 on a socket failure (the probe socket closed).
int qv_Udp_EnumerateAdapters(std::unique_ptr<qvNetAdapterDesc>** tail, const qvSessionProvider* provider);
// Opens the transport on an adapter: 0; 126 for another transport kind; 123 on a socket failure (the
// socket closed again when the bind failed, kept for qv_Udp_Close when a later step did).
int qv_Udp_Open(const qvNetAdapterDesc* adapter);
int qv_Udp_Close();
bool qv_Udp_IsOpen();
// Ids 11 (send buffer) and 12 (receive buffer); others 69. A socket failure: value 0, 123.
int qv_Udp_GetBufferSize(qvUdpBufferQuery* query);
// One non-blocking receive into the transport's buffer: the packet's data points at it (valid until the
// next receive), its address is the sender. Nothing waiting: length 0, data null, 0. Other errors 123.
int qv_Udp_Receive(qvNetPacket* packet);
// Sends the packet's data to each destination in order: 0; 128 at a destination of kind other than
// 2, 3 or 4 (earlier ones sent); 123 on a socket failure (later ones not sent). No socket: 0.
int qv_Udp_Send(qvNetPacket* packet);

// The configured port (taken at each open) and the broadcast address (kind 4 destinations).
void qv_Udp_SetPort(std::uint16_t port);
std::uint16_t qv_Udp_GetPort();
const qvNetAddress& qv_Udp_GetBroadcastAddress();
void qv_Udp_SetBroadcastAddress(const qvNetAddress& address);
// The address the socket is bound to (kind 3).
const qvNetAddress& qv_Udp_GetLocalAddress();
// The last socket error kept for the log.
int qv_Udp_GetLastSocketError();
// Back to the state before the first open: closed, port 5000, no broadcast address.
void qv_Udp_ResetState();

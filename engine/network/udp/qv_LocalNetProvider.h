// qv_LocalNetProvider: the transport the engine installs by default. Sessions on the local network over
// the UDP transport: found by broadcasting "qvNmNalSessionrequest" and collecting the "qvNmNalSessioninfo"
// answers, joined with the session protocol's handshake, left in steps so that the last guaranteed
// messages and the host's word that the session is over still go out.
//
// Bundles are stamped with the guard word and the send time (the real-time clock) and fanned out to the
// members their destination names. Received datagrams from this machine's own address (its broadcasts)
// are dropped, and so is everything that arrives before the packet-ignore time (option 15). The gap in a
// member's datagram sequence counts its lost bundles: the forward distance modulo 2^16, and only when it is
// below 32,768, so a wrap or a reordered datagram never adds a huge or negative count.
//
// Threads: every operation on the main thread; the receive thread (started by Open unless the caller
// reads the socket directly) only fills the packet ring.
#pragma once

#include "engine/network/qv_DataDist.h"

#include <cstdint>
#include <string>

namespace QV {
class NetworkSession;
}

inline constexpr int kQvNetErrStillRunning = 130;  // enumeration under way
inline constexpr int kQvEnumerateStop = 0x10;      // hand over the list, answer 123
inline constexpr int kQvEnumerateForget = 0x20;    // hand over the list, answer 0
inline constexpr int kQvLocalNetMaxEntries = 256;  // distinct senders cannot grow the list without bound
inline constexpr std::uint16_t kQvLocalNetDefaultPort = 5000;

// Installs the provider: initialises the layer, registers the record (first in the list) and the session
// messages. 0, 123 when already installed, or the layer's error.
int InstallLocalNetworkProvider();
// Closes the layer and clears the installed mark.
void UninstallLocalNetworkProvider();
bool qv_LocalNet_IsInstalled();
// The provider's record (what the layer copies when the transport is attached).
const qvSessionProvider* qv_LocalNet_GetProvider();
// The record's host and join steps. Hosting completes the layer's copy of the session description with
// this machine's address, adds this machine as the hosting member and starts a fresh leave sequence; 0,
// or 123 when the member cannot be added. Joining runs the session protocol's handshake with the session
// (null: the one remembered from the first call): 133 while it runs, its error when it fails, and on
// success this machine joins as the member the host named; 0.
int qv_NetNal_HostLocal(const void* session);
int qv_NetNal_ContinueJoinLocal(const void* session);

// Registers the session protocol's messages once (initialising the layer when needed) and sets the
// enumerator's session-info handler.
int RegisterSessionMessages();
void UnregisterSessionMessages();

// A heartbeat request to the address given as text; 128 without a text.
int Ping(const char* addressText);
// The address broadcasts go to: only "a.b.c.d:port" with every number in range is taken (0 and true);
// anything else leaves the address as it was (false).
bool SetBindAddress(const char* text);
// The broadcast address as text, cut to size with its terminator.
void GetBindAddress(char* text, std::size_t size);
void SetPort(std::uint16_t port);
std::uint16_t GetPort();
// A function that appends its pairs to every session-info text this host answers with; null is refused.
bool SetSessionInfoHook(void (*hook)(std::string* text));

// The simulated one-way delay in ms (0 = off): datagrams are held that long after they arrived.
void qv_LocalNet_SetSimulatedDelay(std::uint32_t ms);
std::uint32_t qv_LocalNet_GetSimulatedDelay();
// Where Open binds the socket. By default this machine's loop-back network: a listed adapter on 127/8
// (the test adapters of QV_NET_ADAPTERS), else 127.0.0.1, or the next of the first
// kQvLocalNetLoopbackAddresses loop-back addresses while other programs on this machine hold the port; its
// broadcasts stay on this machine. With the local network asked for, the first listed adapter (the
// machine's first interface): sessions are then found and joined from other machines.
inline constexpr int kQvLocalNetLoopbackAddresses = 16;
inline constexpr std::uint8_t kQvLoopbackFirstByte = 127;
void qv_LocalNet_SetLocalAreaNetwork(bool on);
bool qv_LocalNet_IsLocalAreaNetwork();
// Whether Open starts the receive thread (the default) or the socket is read directly on the main thread
// (the lockstep harness, which moves a virtual clock).
void qv_LocalNet_SetReceiveThread(bool on);
// The host flag: this machine created the current session.
bool qv_LocalNet_IsHost();
// A host migration made this machine the host (or no longer the host).
void qv_LocalNet_SetHost(bool host);
// The session is being left (a leave is between its first and its last step).
bool qv_LocalNet_IsLeaving();
// Option 21 as the transport keeps it (joiners are refused while it is off).
bool qv_LocalNet_IsJoinable();
// The number of entries in the current enumeration list.
int qv_LocalNet_GetEnumerationCount();
// The lost-bundle arithmetic: the count a datagram with sequence adds after last.
std::uint32_t qv_LocalNet_LostBetween(std::uint16_t last, std::uint16_t sequence);

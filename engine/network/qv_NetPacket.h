// qvNetPacket: one datagram as it passes between the layer, its transport and the receive ring. Copied
// whole between the ring and its consumer; the pointers make it a natural record rather than the wire's
// 96 bytes, so ring arithmetic uses sizeof(qvNetPacket).
#pragma once

#include "engine/network/qv_NetAddress.h"

#include <cstdint>

// A node of a send's destination list.
struct qvNetDestination {
    qvNetAddress address;
    qvNetDestination* next = nullptr;
};

struct qvNetPacket {
    std::uint8_t* data = nullptr;                // the datagram's bytes
    std::uint32_t length = 0;                    // bytes in data; 0 when nothing was waiting
    qvNetAddress address;                        // the sender on receipt
    qvNetDestination* destinations = nullptr;    // where a send goes
    std::uint32_t gameTimeMs = 0;                // game clock when it was taken in
    std::uint32_t localTimeMs = 0;               // local millisecond clock when it was taken in
    std::uint32_t sendTimeMs = 0;                // the sender's network clock when it went out (0: not stamped)
};

// The datagram header every bundle starts with (little-endian): total length, per-destination sequence,
// guard word, send time.
inline constexpr std::uint32_t kQvNetBundleHeaderBytes = 12;
inline constexpr std::uint32_t kQvNetDefaultGuardWord = 0x45535241;
// The largest datagram the receive side takes in.
inline constexpr std::uint32_t kQvNetLargestDatagram = 6400;

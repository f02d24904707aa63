// qv_NetRecv: the receive thread and its packet ring.
//
// While the transport is open a thread drains the socket: each pass takes in at most one datagram, checks
// its transport header, copies it into a 24,576-byte ring behind a packet record and publishes it; the
// main thread takes the records out in arrival order (qv_NetRecv_Next). Single producer, single consumer,
// no lock: the thread owns the write cursor and the published end, the consumer the release position and
// the next read position; the published end and the release position are atomics (release on write,
// acquire on read), so the consumer never sees a half-written entry and the thread never overwrites one
// still in use.
//
// An entry is a packet record followed by the datagram's bytes and never wraps: a record that would come
// within sizeof(qvNetPacket) of the end starts at the beginning, and so do bytes that would not fit before
// the end (the record then points at them).
//
// The thread drops without publishing and without sleeping: datagrams shorter than the 12-byte header,
// longer than 6400 bytes, whose u16 at offset 0 is not their length, or whose u32 at offset 4 is not the
// guard word. It walks the rest against the type snapshot and raises the layer's flag for a bad one, which
// is published all the same (the main thread checks every bundle again and drops it there). Loss is never
// drawn here: the generator belongs to the main thread.
//
// Without a thread the consumer reads the socket directly (the lockstep harness does).
#pragma once

#include "engine/network/qv_NetPacket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr std::size_t kQvNetRingBytes = 0x6000;
// The contiguous room a pass needs before it receives: a record and the largest datagram, plus one.
inline constexpr std::size_t kQvNetRingRoomNeeded = sizeof(qvNetPacket) + kQvNetLargestDatagram;
inline constexpr std::uint32_t kQvNetRecvStackBytes = 0x10000;

// Where a pass receives from (the transport, or a test's scripted source): as qv_Udp_Receive.
using qvNetRecvSource = int (*)(qvNetPacket* packet);

class qvNetRing {
public:
    qvNetRing();
    // Thread side: one pass. Returns true when the pass should be followed by the 1 ms sleep (nothing
    // taken in, the ring full, or a datagram published), false after a dropped datagram.
    bool Pass(qvNetRecvSource source);
    // Consumer side: the next record into packet, or length 0 and a null pointer. The previous record's
    // data stays valid until this call.
    void Next(qvNetPacket* packet);
    // The contiguous free bytes the next pass would see.
    std::size_t FreeContiguous() const;
    // Thread side: n bytes at the write cursor, wrapping to the beginning when fewer remain before the end.
    std::uint8_t* Alloc(std::size_t n);
    std::uint8_t* Begin() const { return m_begin; }

private:
    std::unique_ptr<std::uint8_t[]> m_storage;
    std::uint8_t* m_begin;
    std::uint8_t* m_end;
    std::uint8_t* m_write;                    // thread only
    std::atomic<std::uint8_t*> m_published;   // written by the thread
    std::atomic<std::uint8_t*> m_release;     // written by the consumer
    std::uint8_t* m_nextRead;                 // consumer only
};

// Starts the receive thread ("qvNetRecv") on the transport: 0, or the thread layer's error.
int qv_NetRecv_StartThread();
// Stops it and waits until it has ended; 0 at once when none runs.
int qv_NetRecv_StopThread();
bool qv_NetRecv_IsRunning();
// The consumer: with a thread, the ring's next record; without, one direct receive (stamped). Returns 0
// or the direct receive's error.
int qv_NetRecv_Next(qvNetPacket* packet);
// Replaces the source the thread and the direct reads use (null: the transport). Set it while no thread
// runs.
void qv_NetRecv_SetSource(qvNetRecvSource source);

/*
 * Moves datagrams from the socket to the main thread. While the receive thread runs, ThreadMain
 * owns a qvNetRing and calls Pass in a loop; each pass receives one datagram, checks and stamps
 * it, and makes record and bytes visible with a single atomic store. The main thread calls
 * qv_NetRecv_Next, which reads that ring or, with no thread, asks the source directly. The ring
 * belongs to the thread and is reached through an atomic pointer, so stopping has to wait for the
 * thread before anything else may read.
 */
#include "engine/network/udp/qv_NetRecv.h"

#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/udp/qv_Udp.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"

#include <cstring>
#include <ctime>
#include <new>

namespace {

// Puts the value together byte by byte, low byte first, so neither alignment nor the machine's
// byte order matters: 0x34, 0x12 gives 0x1234.
std::uint16_t HeaderU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t HeaderU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void SleepOneMs() {
    timespec t{0, 1000000};
    nanosleep(&t, nullptr);
}

void Stamp(qvNetPacket* packet) {
    packet->gameTimeMs = static_cast<std::uint32_t>(qv_Time_GetGameTimeMs());
    packet->localTimeMs = static_cast<std::uint32_t>(qv_Time_GetRealTimeMs());
    // The sender's message-layer clock when the datagram went out; too short a datagram has none.
    packet->sendTimeMs = packet->data && packet->length >= kQvNetBundleHeaderBytes ? HeaderU32(packet->data + 8) : 0;
}

// The datagram passes the transport header checks.
bool HeaderAcceptable(const qvNetPacket& packet) {
    // Comes first because the reads below need bytes 0 to 7. The upper limit also keeps the
    // datagram within the room Pass has made sure of.
    if (packet.length < kQvNetBundleHeaderBytes || packet.length > kQvNetLargestDatagram) return false;
    if (HeaderU16(packet.data) != packet.length) return false;
    return HeaderU32(packet.data + 4) == qv_DataDist_GetGuardWord();
}

struct RecvThread {
    std::atomic<bool> stop{false};
    qvThreadHandle handle = nullptr;
    std::atomic<qvNetRing*> ring{nullptr};
    qvNetRecvSource source = nullptr;
};

RecvThread& Thread() {
    static RecvThread thread;
    return thread;
}

qvNetRecvSource Source() {
    const qvNetRecvSource s = Thread().source;
    return s ? s : qv_Udp_Receive;
}

std::uint32_t ThreadMain(void*) {
    RecvThread& t = Thread();
    std::unique_ptr<qvNetRing> ring(new (std::nothrow) qvNetRing);
    if (!ring) return 0;
    t.ring.store(ring.get(), std::memory_order_release);
    // Read once, before the loop, so a source set later does not reach a running thread.
    const qvNetRecvSource source = Source();
    while (!t.stop.load(std::memory_order_acquire)) {
        if (ring->Pass(source)) SleepOneMs();
    }
    // The pointer is withdrawn before the ring is freed at the return; the consumer then finds
    // null and reports no packet.
    t.ring.store(nullptr, std::memory_order_release);
    return 0;
}

}  // namespace

qvNetRing::qvNetRing()
    : m_storage(new std::uint8_t[kQvNetRingBytes]()),
      m_begin(m_storage.get()),
      m_end(m_begin + kQvNetRingBytes),
      m_write(m_begin),
      m_published(m_begin),
      m_release(m_begin),
      m_nextRead(m_begin) {}

// Behind the release position there is one gap; otherwise an entry can go to the tail or to the
// beginning, and the larger one counts. With the write cursor at 20,000 and the release at 8,000,
// the tail has 4,576 bytes and the head 8,000, so the answer is 8,000.
std::size_t qvNetRing::FreeContiguous() const {
    std::uint8_t* release = m_release.load(std::memory_order_acquire);
    if (m_write < release) return static_cast<std::size_t>(release - m_write);
    const auto tail = static_cast<std::size_t>(m_end - m_write);
    const auto head = static_cast<std::size_t>(release - m_begin);
    return tail > head ? tail : head;
}

std::uint8_t* qvNetRing::Alloc(std::size_t n) {
    QV_ASSERT_MSG(n <= static_cast<std::size_t>(m_end - m_begin), "a record that fits the ring");
    if (static_cast<std::size_t>(m_end - m_write) < n) m_write = m_begin;
    std::uint8_t* at = m_write;
    m_write += n;
    return at;
}

bool qvNetRing::Pass(qvNetRecvSource source) {
    // Equal is refused too: an entry that filled the gap exactly would bring the write cursor onto
    // the release position, which reads as an empty ring.
    if (FreeContiguous() <= kQvNetRingRoomNeeded) return true;  // the socket keeps the datagram
    std::uint8_t* published = m_published.load(std::memory_order_relaxed);
    m_write = published;
    // The consumer makes the same test in Next, so both sides skip the same short tail. Changing
    // one without the other would make Next read a record where none was written.
    if (static_cast<std::size_t>(m_end - m_write) < sizeof(qvNetPacket)) m_write = m_begin;
    std::uint8_t* record_at = m_write;
    m_write += sizeof(qvNetPacket);
    qvNetPacket record;
    if (source(&record) != 0 || record.length == 0 || !record.data) {
        m_write = published;
        return true;
    }
    if (!HeaderAcceptable(record)) {
        m_write = published;
        qv_DataDist_CountDroppedDatagram();
        return false;  // the next pass starts at once
    }
    if (!qv_DataDist_CheckBundleShape(record.data, record.length, qv_NetMessage_GetSnapshot())) {
        qv_DataDist_FlagThreadInvalidBundle();
    }
    std::uint8_t* bytes = Alloc(record.length);
    std::memcpy(bytes, record.data, record.length);
    record.data = bytes;
    record.destinations = nullptr;
    Stamp(&record);
    // The record is copied in last, once its data pointer and stamps are final, and becomes
    // visible with the store below.
    std::memcpy(record_at, &record, sizeof record);
    m_published.store(m_write, std::memory_order_release);
    return true;
}

void qvNetRing::Next(qvNetPacket* packet) {
    QV_ASSERT_MSG(packet, "Next needs its packet");
    packet->length = 0;
    packet->data = nullptr;
    std::uint8_t* at = m_nextRead;
    m_release.store(at, std::memory_order_release);  // the entry handed out last is no longer needed
    if (at == m_published.load(std::memory_order_acquire)) return;
    if (static_cast<std::size_t>(m_end - at) < sizeof(qvNetPacket)) {
        at = m_begin;
        m_release.store(at, std::memory_order_release);
    }
    std::memcpy(packet, at, sizeof *packet);
    // The next entry starts after the bytes, not after the record, because the bytes may have gone
    // to the beginning.
    m_nextRead = packet->data + packet->length;
}

int qv_NetRecv_StartThread() {
    RecvThread& t = Thread();
    if (t.handle) return 0;
    // A stop leaves the flag set; without this a restarted thread would end at its first check.
    t.stop.store(false, std::memory_order_release);
    return qv_Thread_CreateNamed(ThreadMain, nullptr, kQvNetRecvStackBytes, "qvNetRecv", &t.handle) == 0 ? 0
                                                                                                     : kQvNetErrGeneric;
}

int qv_NetRecv_StopThread() {
    RecvThread& t = Thread();
    t.stop.store(true, std::memory_order_release);
    if (!t.handle) return 0;
    // Waiting comes before clearing the handle, since a null handle sends qv_NetRecv_Next to the
    // source directly and the thread must no longer be using it.
    qv_Thread_Wait(t.handle);
    t.handle = nullptr;
    return 0;
}

bool qv_NetRecv_IsRunning() { return Thread().handle != nullptr; }

int qv_NetRecv_Next(qvNetPacket* packet) {
    if (!packet) return kQvNetErrGeneric;
    RecvThread& t = Thread();
    if (!t.handle) {
        const int result = Source()(packet);
        if (result == 0 && packet->length != 0) Stamp(packet);
        return result;
    }
    qvNetRing* ring = t.ring.load(std::memory_order_acquire);
    packet->length = 0;
    packet->data = nullptr;
    if (!ring) return 0;
    ring->Next(packet);
    if (packet->length == 0) {
        // One short wait gives the thread a chance to publish; after the second look an empty ring
        // is reported as length 0.
        SleepOneMs();
        ring->Next(packet);
    }
    return 0;
}

void qv_NetRecv_SetSource(qvNetRecvSource source) { Thread().source = source; }

/*
 * Writes a compact digest of the recorded world at one mechanics time and compares a received
 * digest with the local records of that time. The writer picks a time, then packs the registered
 * objects' check values and, through a callback run over the recorded bodies, one entry per body
 * that qualifies. The reader takes fields off in that same order and width, so a change to one
 * side's layout needs the same change in the other. Object mismatches are noted in the shared net
 * state, while body mismatches go to the resync hooks.
 */
#include "engine/dynamics/netstate/qv_DynNetSyncCheck.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/dynamics/netstate/qv_DynNetState.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kQvSyncTimeBits = 32;
constexpr std::uint32_t kQvSyncNumberBits = 5;
constexpr std::uint32_t kQvSyncHashBits = 11;
constexpr std::uint32_t kQvSyncValueBits = 8;
constexpr int kQvSyncFirstNumber = 1;
constexpr int kQvSyncLastNumber = 31;
constexpr std::uint32_t kQvHashMask = (1u << kQvSyncHashBits) - 1u;

qvDynNetState& qvSyncNet() { return qv_Dynamics_NetState(); }

// A width of 32 is handled apart because shifting a 32-bit value by 32 is undefined; 11 bits gives
// the mask 0x7FF.
std::uint32_t qvSyncLowBits(std::uint32_t value, int bits) { return bits >= 32 ? value : value & ((1u << bits) - 1u); }

// Writer and reader both take the width from here, so an object answering 0 or 40 still uses 1 or
// 32 bits on each side.
int qvCheckBits(QV::IRecordedObject* object) { return std::clamp(object->GetCheckBits(), 1, 32); }

struct QvSyncWrite {
    qvBitStream* stream;
    std::int32_t time;
};

void qvWriteBody(QV::Lump* lump, void* user) {
    auto* w = static_cast<QvSyncWrite*>(user);
    const int number = lump->networkSlot;
    // Slots must fit the 5-bit field: 31 is the largest it holds, and 32 would need a sixth bit.
    if (number < kQvSyncFirstNumber || number > kQvSyncLastNumber) return;
    QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(lump->physicsObject);
    const std::uint32_t hash = object ? object->GetRecordHash(w->time) : 0;
    // Hash 0 stands for no record. This return also covers a null object, which makes the
    // dereference further down valid.
    if (hash == 0) return;
    qv_BitStream_WriteBits(w->stream, static_cast<std::uint32_t>(number), kQvSyncNumberBits);
    qv_BitStream_WriteBits(w->stream, hash & kQvHashMask, kQvSyncHashBits);
    qv_BitStream_WriteBits(w->stream, static_cast<std::uint32_t>(object->GetRecordValue(w->time)) & 0xFFu, kQvSyncValueBits);
}

}  // namespace

qvDynNetResyncHooks& qv_DynNetStates_ResyncHooks() { return qvSyncNet().resync; }

// Answers 0 without a hook, so the reader passes a block for any later time on instead of
// comparing it.
std::int32_t qv_DynNetStates_AcknowledgedTime() {
    const qvDynNetResyncHooks& hooks = qvSyncNet().resync;
    return hooks.acknowledgedTime ? hooks.acknowledgedTime() : 0;
}

void qv_DynNetStates_NotifyResync(std::int32_t time) {
    const qvDynNetResyncHooks& hooks = qvSyncNet().resync;
    if (hooks.notifyTime) hooks.notifyTime(time);
}

std::int32_t qv_DynNetStates_ResyncReason() { return qvSyncNet().resyncReason; }
std::uint32_t qv_DynNetStates_ResyncReasonFlags() { return qvSyncNet().resyncReasonFlags; }

bool qv_DynNetStates_WriteSyncCheck(qvBitStream* stream) {
    qvDynNetState& net = qvSyncNet();
    if (!net.resync.acknowledgedTime) return false;
    // With no re-simulation pending, earliestResim is the largest int and the acknowledged time
    // wins; with 500 acknowledged and 480 pending, 480 is taken.
    const std::int32_t time = std::min(net.resync.acknowledgedTime(), net.earliestResim);
    if (time == 0 || time == kQvNoResimTime || time == net.lastSyncTime) return false;
    net.lastSyncTime = time;
    qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(time), kQvSyncTimeBits);
    // Neither a count nor an identifier is written, so position alone tells whose value it is. A
    // check value of 0 is still written to hold its place.
    for (QV::IRecordedObject* object : net.recordedObjects) {
        const int bits = qvCheckBits(object);
        qv_BitStream_WriteBits(stream, qvSyncLowBits(object->GetCheckValue(time), bits), static_cast<std::uint32_t>(bits));
    }
    QvSyncWrite w{stream, time};
    qv_Physics_ForEachBody(qvWriteBody, &w, kQvPhysRecordState);
    return !stream->overflow;
}

bool qv_DynNetStates_ReadSyncCheck(const std::uint8_t* buffer, int position, int length, const qvDynNetSyncPeer& peer) {
    qvDynNetState& net = qvSyncNet();
    if (!buffer || position < 0 || length < position) return true;
    qvBitStream stream;
    // The stream only reads; its buffer pointer is not const for the writers' sake.
    qv_BitStream_Init(&stream, const_cast<std::uint8_t*>(buffer) + position, static_cast<std::uint32_t>(length - position));
    const auto time = static_cast<std::int32_t>(qv_BitStream_ReadBits(&stream, kQvSyncTimeBits));
    if (stream.overflow) return true;
    // A pending resynchronisation up to 500 covers a block for 480, which is consumed uncompared;
    // a block for 520 goes on.
    if ((peer.pendingTime != 0 && peer.pendingTime >= time) || peer.skip) return true;
    const std::int32_t acknowledged = qv_DynNetStates_AcknowledgedTime();
    // The local state of that time is not settled: it is due to be simulated again, or not yet
    // acknowledged.
    if (net.earliestResim <= time || acknowledged < time) return false;
    // A check of a world from before the last reset of the history (a recovery rebuilt it since) says
    // nothing of the world now: it is taken, and nothing compared.
    if (time - net.oldestRestorable < 0) return true;

    // Iterates over a copy, so a ReportMismatch that changes the registry cannot shift or
    // reallocate the list under this loop.
    const std::vector<QV::IRecordedObject*> objects = net.recordedObjects;
    for (std::size_t index = 0; index < objects.size(); ++index) {
        QV::IRecordedObject* object = objects[index];
        const int bits = qvCheckBits(object);
        const std::uint32_t received = qv_BitStream_ReadBits(&stream, static_cast<std::uint32_t>(bits));
        if (stream.overflow) return true;
        const std::uint32_t local = object->GetCheckValue(time);
        // Tested only after the bits are read, so a skipped object leaves the stream at the next
        // one's value.
        if (local == 0 || received == 0 || qvSyncLowBits(local, bits) == qvSyncLowBits(received, bits)) continue;
        object->ReportMismatch(peer.number, time);
        // The first mismatch keeps its reason until it is cleared. Index 3 gives 40003; an index
        // of 10000 or more gives plain 40000, which stays inside the class.
        if (net.resyncReason == 0) {
            net.resyncReason = kQvResyncReasonObject +
                               (index >= static_cast<std::size_t>(kQvResyncReasonObjectLimit) ? 0 : static_cast<std::int32_t>(index));
        }
        net.resyncReasonFlags |= kQvResyncFlagObject;
        if (peer.number >= 0 && peer.number < 32) net.peerMismatch |= 1u << peer.number;
    }

    // A body entry takes 24 bits, so a remainder of 8 or fewer is padding from rounding up to
    // whole bytes.
    while (qv_BitStream_BitsLeft(&stream) > 8) {
        const auto number = static_cast<int>(qv_BitStream_ReadBits(&stream, kQvSyncNumberBits));
        const std::uint32_t hash = qv_BitStream_ReadBits(&stream, kQvSyncHashBits);
        const std::uint32_t value = qv_BitStream_ReadBits(&stream, kQvSyncValueBits);
        if (stream.overflow) break;
        QV::Lump* lump = net.resync.findObject ? net.resync.findObject(number) : nullptr;
        qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
        // All three fields are already read, so skipping an unknown or unrecorded body keeps the
        // following entries aligned.
        if (!body || !(body->flags & kQvPhysRecordState)) continue;
        QV::IDynRecordedDynamicObject* object = qv_Physics_GetRecordedDynamicObject(body);
        const std::uint32_t local = object ? object->GetRecordHash(time) : 0;
        if (local == 0) continue;
        const bool value_differs = (static_cast<std::uint32_t>(object->GetRecordValue(time)) & 0xFFu) != value;
        // The local hash is cut to the 11 bits sent: 0x12345 is compared as 0x345.
        if ((local & kQvHashMask) != hash || value_differs) {
            if (net.resync.queueObject) net.resync.queueObject(number, time, value_differs);
        }
    }
    return true;
}

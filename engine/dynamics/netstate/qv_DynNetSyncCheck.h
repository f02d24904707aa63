// The sync check: a small block that machines send each other to compare their states at a settled
// mechanics time, bit-packed least-significant bit first:
//
//   time (32 bits)
//   for each registered recorded object, in registration order: its check value (GetCheckBits bits)
//   for each recorded body with a network slot of 1-31 and a record at the time:
//     slot (5 bits), low 11 bits of the record hash, low 8 bits of the record value
//
// The networking layer carries the block and owns peers and resynchronisation; it reaches them through
// qvDynNetResyncHooks, which it fills. While a slot is empty there is no such service: no acknowledged
// time, no network objects, nothing queued.
//
// Threads: the simulation thread.
#pragma once

#include <cstdint>

struct qvBitStream;
namespace QV {
class Lump;
}

struct qvDynNetResyncHooks {
    // The resynchronisation's acknowledged time; 0 with none.
    std::int32_t (*acknowledgedTime)();
    // The lump of a network object number, or null.
    QV::Lump* (*findObject)(int number);
    // A body's state differs from the sender's at the time: resynchronise it.
    void (*queueObject)(int number, std::int32_t time, bool value_differs);
    // Told the time the world was restored to.
    void (*notifyTime)(std::int32_t time);
};

// Reason class 4 of a resynchronisation: a recorded object's check value differed.
inline constexpr std::int32_t kQvResyncReasonObject = 40000;
inline constexpr std::int32_t kQvResyncReasonObjectLimit = 10000;
inline constexpr std::uint32_t kQvResyncFlagObject = 0x8;

// The sending peer's record as the sync check needs it.
struct qvDynNetSyncPeer {
    int number;               // 0-31
    std::int32_t pendingTime; // non-zero: a resynchronisation up to this time is pending
    bool skip;
};

qvDynNetResyncHooks& qv_DynNetStates_ResyncHooks();
std::int32_t qv_DynNetStates_AcknowledgedTime();
void qv_DynNetStates_NotifyResync(std::int32_t time);

// Writes a block when there is a settled time not sent before; false when nothing was written.
bool qv_DynNetStates_WriteSyncCheck(qvBitStream* stream);
// Reads a block of length bytes from position; true when it was dealt with here (consumed), false when
// it is to be passed on without a comparison. A block cut short stops at the overflow.
bool qv_DynNetStates_ReadSyncCheck(const std::uint8_t* buffer, int position, int length, const qvDynNetSyncPeer& peer);
// The reason noted by the last mismatch of a recorded object (0: none) and its flags; cleared by
// qv_DynNetStates_ResetSync.
std::int32_t qv_DynNetStates_ResyncReason();
std::uint32_t qv_DynNetStates_ResyncReasonFlags();

// The host's repairs of state every machine shares: the fix times (the earliest frame still to be
// re-simulated for a received fix and the latest fixed frame) and the global-object fix, whole sets of the
// global objects' state sent as one block in fragments.
//
// "qvNmGlobalObjectfix" (offsets from the type word):
//   4   s32  frame time (one frame before the state's time)
//   8   u16  block number
//   10  u16  offset of this fragment in the block
//   12  u8   fragment index (0-63)
//   14  u16  block length (at most 20,000 bytes)
//   16  ...  up to 350 bytes of the block
// A block is a bit stream of entries, each an 8-bit index into the list of global objects followed by
// that object's state as the object writes it.
//
// The receiver collects fragments per frame time; a block is read once every fragment arrived (the one
// that reaches the block's end tells the count), each object reading its state for the block's time, and
// then applied. A fragment that does not fit its block (offset plus length past the block length, a block
// length above 20,000 bytes, an index of 64 or more, or a length other than the block's first fragment
// said) is dropped; a block naming an object the list does not hold is abandoned; blocks still incomplete
// 5001 ms after their frame time are discarded. Fixes are taken only from the host.
//
// Threads: main thread, as the message layer.
#pragma once

#include <cstdint>

struct qvBitStream;
struct qvNetMember;

inline constexpr int kQvGlobalFixFragmentBytes = 350;
inline constexpr int kQvGlobalFixBlockLimit = 20000;
inline constexpr int kQvGlobalFixFragmentLimit = 64;
inline constexpr std::int32_t kQvGlobalFixExpiryMs = 5001;
inline constexpr int kQvNetRewindFrameLimit = 59;
inline constexpr int kQvGlobalFixHeader = 16;

namespace QV {

// An object whose whole state the host can send to repair a member's.
class INetGlobalObject {
public:
    virtual ~INetGlobalObject() = default;
    // Whether the member needs this object's state (a fix for one member sends only those).
    virtual bool NeedsFix(int memberId) const {
        (void)memberId;
        return true;
    }
    virtual void WriteGlobalState(qvBitStream* stream, std::int32_t time) = 0;
    // False when the stream did not hold a state it could read.
    virtual bool ReadGlobalState(qvBitStream* stream, std::int32_t time) = 0;
    // Every object of a block read its state: the states take effect for the time.
    virtual void ApplyGlobalState(std::int32_t time) = 0;
};

}  // namespace QV

// Sets the handler of "qvNmGlobalObjectfix" (the synchronisation service registered the type).
void qv_NetSyncFixes_Install();
// Forgets the fix times, the pending blocks and the block counter (the list of objects stays).
void qv_NetSyncFixes_Reset();

// The list of global objects: an object's index is its position (at most 256).
int qv_NetSync_AddGlobalObject(QV::INetGlobalObject* object);
void qv_NetSync_RemoveGlobalObject(QV::INetGlobalObject* object);

// Host only: the global objects' states for the time, to one member (those it needs) or to all (null),
// guaranteed, in fragments. 0, or the layer's error.
int qv_NetSync_SendGlobalFix(qvNetMember* member, std::int32_t time);
// One received fragment (the message from its type word, of the size), at the current frame time: taken
// into its block, applied when the block is complete; blocks 5001 ms old are discarded. False when the
// fragment was refused. The host-only rule is the message handler's.
bool qv_NetSync_TakeGlobalFixFragment(const std::uint8_t* message, int size, std::int32_t now);
// The number of blocks still waiting for fragments.
int qv_NetSync_GetPendingGlobalFixes();

// A received fix reaches back to the time: the earliest frame still to be re-simulated moves back to it.
void qv_NetSync_MarkFixTime(std::int32_t time);
// The frames to re-simulate for the pending fixes, (now - earliest fix time) / 40, at most 59; the fix
// time is then cleared. 0 when nothing is pending.
int qv_NetSync_GetRewindFrames(std::int32_t now);
// Raises the latest fixed time; how far it moved (0 when the time was not later).
std::int32_t qv_NetSync_RaiseFixedTime(std::int32_t time);
std::int32_t qv_NetSync_GetLatestFixedTime();

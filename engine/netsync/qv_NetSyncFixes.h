// The host's repairs of state every machine shares: the fix times (the earliest frame still to be
// re-simulated for a received fix and the latest fixed frame), the dynamics fix (one object's packed state,
// asked for through a queue the host works while sending controls, the objects named by the index
// registry) and the global-object fix, whole sets of the global objects' state sent as one block in
// fragments.
//
// "qvNmDynfix" (offsets from the type word):
//   4   u16  object index (byte 5 is 0 for the table's objects)
//   6   ...  the packed state (at most 256 bytes)
//   last 4   s32 frame time of the state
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
namespace QV {
class Lump;
}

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

// An object a dynamics fix can name: the host writes its packed state of a time, the member reads it
// back for that time. It records its owner as the member's id + 1 (0: none) and, in bit 26 of its flags,
// whether that member is this machine.
class INetFixObject {
public:
    static constexpr std::uint32_t kOwnedLocallyFlag = 1u << 26;
    virtual ~INetFixObject() = default;
    // The packed state of the time into out (at most bytes); its size, 0 when there is none.
    virtual int WritePackedState(std::uint8_t* out, int bytes, std::int32_t time) = 0;
    // False when the bytes did not hold a state it could read.
    virtual bool ReadPackedState(const std::uint8_t* data, int size, std::int32_t time) = 0;
    // The lump whose body the object's state is (the sync check compares its records), or null.
    virtual QV::Lump* GetLump() { return nullptr; }

    std::uint32_t networkIndex = 0;  // its number in the registry (set by the registry)
    std::uint32_t ownerId = 0;       // the owning member's id + 1; 0 for none
    std::uint32_t netFlags = 0;
};

}  // namespace QV

// ---- the object index registry ----

inline constexpr std::uint32_t kQvNetObjectTableSize = 16;
inline constexpr std::uint32_t kQvNetSceneFirstIndex = 8192;

// An object at an index below 16 (false for another index or a null object); it replaces what was there.
bool qv_NetObjects_Register(std::uint32_t index, QV::INetFixObject* object);
// The objects of a scene, numbered from 8192 upwards in the order given (after the scenes before); the
// first number given.
std::uint32_t qv_NetObjects_RegisterScene(QV::INetFixObject* const* objects, int count);
// Forgets the object wherever it is registered (queued fixes for it are dropped).
void qv_NetObjects_Unregister(QV::INetFixObject* object);
// Forgets every object and restarts the scene numbering.
void qv_NetObjects_Reset();
// The object of the index, or null.
QV::INetFixObject* qv_NetObjects_Find(std::uint32_t index);
// The owner as the member's id (-1: none): id + 1, and the local bit from whether it is this machine's.
void qv_NetObjects_SetOwner(QV::INetFixObject* object, int memberId);

// ---- the dynamics-fix queue (host) ----

inline constexpr int kQvNetFixQueueSize = 128;
inline constexpr int kQvNetFixesPerCall = 4;
inline constexpr int kQvNetFixStateBytes = 256;

// A member's request for an object's state at a frame time; the oldest is dropped when the ring is full.
void qv_NetSync_QueueFix(int memberId, std::uint32_t objectIndex, int flag, std::int32_t time);
int qv_NetSync_GetQueuedFixCount();
// The game's say on whether fixes may go out now (none: always).
using qvNetFixPredicate = bool (*)();
void qv_NetSync_SetFixPredicate(qvNetFixPredicate predicate);
// Host only: up to 4 queued requests as "qvNmDynfix" to their members (every other queued request for the
// same member and object goes with each), each also handed to the fix-up handler with the object's lump.
// The number sent.
int qv_NetSync_ProcessFixQueue();
// The fix-up handler: what else the game sends for an object whose state a member asked for (a vehicle's
// damage); null for none.
using qvNetFixupHandler = void (*)(QV::Lump* lump, qvNetMember* member, std::uint32_t number);
void qv_NetSync_SetFixupHandler(qvNetFixupHandler handler);
qvNetFixupHandler qv_NetSync_GetFixupHandler();
// The requests the host has answered since the fix state was last reset (diagnostics and tests).
int qv_NetSync_GetFixesSent();
// The fixes this machine has taken from the host since then.
int qv_NetSync_GetFixesTaken();
// A received "qvNmDynfix" (the message from its type word, of the size): the object reads the state for
// its time and the fix times follow. False when refused (short, unknown object, unreadable state). The
// host-only rule is the message handler's.
bool qv_NetSync_TakeDynamicsFix(const std::uint8_t* message, int size);

// Sets the handler of "qvNmGlobalObjectfix" (the synchronisation service registered the type).
void qv_NetSyncFixes_Install();
// Forgets the fix times, the pending blocks, the fix queue and the block counter (the lists of objects
// stay).
void qv_NetSyncFixes_Reset();
// Forgets the global-object blocks whose fragments are still arriving.
void qv_NetSyncFixes_DropPendingGlobalFixes();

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
// Nothing pending is re-simulated (a recovery's world starts afresh).
void qv_NetSync_ClearFixTime();
// The earliest time still to be re-simulated; 0x7FFFFFFF when none is pending.
std::int32_t qv_NetSync_GetFixTime();
// Raises the latest fixed time; how far it moved (0 when the time was not later).
std::int32_t qv_NetSync_RaiseFixedTime(std::int32_t time);
std::int32_t qv_NetSync_GetLatestFixedTime();

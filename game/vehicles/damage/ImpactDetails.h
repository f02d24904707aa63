// Impact details: who last hit an object, when, how hard and with how much of the blame, so damage, wrecks
// and pedestrian kills can be charged to a vehicle and hits can chain (a vehicle that shoves a barrel into
// a pedestrian is charged for what the barrel does, for a while).
//
// Vehicles and structure parts own a record for life. Accessory lumps and ped bodies take one from the
// process-wide pool when first hit; when the pool runs dry the record taken longest ago is taken from its
// owner and reused. In network races each change of ownership or content is filed in the dynamics history
// as a revert event, so a rewound simulation can put the pool back.
//
// Values are quantised in single precision: blame -1..1 and force 0..75000 in 16 bits, times in mechanics
// milliseconds. The 40-byte little-endian wire form (ImpactDetails_ToWire) carries lump identifiers where
// the record holds references; it is what state streams and the network checksum see.
//
// Threads: taking, reusing and returning pooled records hold the pool's lock for their whole run; the
// recorders and queries take no lock (each owner's collisions are handled by one thread at a time).
#pragma once

#include <array>
#include <cstdint>

#include "engine/dynamics/substate/qv_DynNetChecksumMunge.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/ImpactZone.h"

class CVehicle;
class CVehiclePart;
class IImpactOwner;
class IVehicleOwner;
struct qvDynSimpleObject;
struct VehiclePendingHit;
namespace QV {
class Lump;
}

// Hit kinds.
inline constexpr std::uint8_t kImpactKind_Vehicle = 0;
inline constexpr std::uint8_t kImpactKind_Lump = 1;
inline constexpr std::uint8_t kImpactKind_None = 2;
inline constexpr std::uint8_t kImpactKind_Ped = 3;
inline constexpr std::uint8_t kImpactKind_Object = 4;
// Bonus marks.
inline constexpr std::uint8_t kImpactMark_ChainedObject = 0x01;
inline constexpr std::uint8_t kImpactMark_Bonus = 0x02;

using ImpactWire = std::array<std::uint8_t, kImpactDetailsWireSize>;

// ---- Quantisation -----------------------------------------------------------------------------------------

std::uint16_t ImpactDetails_EncodeBlame(float blame);
float ImpactDetails_DecodeBlame(std::uint16_t stored);
std::uint16_t ImpactDetails_EncodeForce(float force);
float ImpactDetails_DecodeForce(std::uint16_t stored);

// ---- The pool ---------------------------------------------------------------------------------------------

struct ImpactDetailsPoolEntry;

// Empties the pool and installs the impact checksum into the network diagnostics, then fills the free
// list with the game parameters' pool size of zeroed entries (at least one: a size of 0 or less gives one
// entry and a log line).
void ImpactDetails_InitPool();
// Deletes every entry and takes the checksum out of the network diagnostics; revert events filed before do
// nothing from now on. Owners' slots are not touched (they may be gone): an owner that outlives the pool
// gives its record back first.
void ImpactDetails_ClearPool();
// Makes the slot refer to a record: an owned one is announced (unless quiet) as about to change, a new one
// is taken from the free list or, when it is empty, from the owner that took its record longest ago.
void ImpactDetails_Acquire(CImpactDetails** slot, bool quiet);
ImpactDetailsPoolEntry* ImpactDetails_UseNextFree(bool quiet);
ImpactDetailsPoolEntry* ImpactDetails_ReuseOldest(bool quiet);
// Puts the record the slot refers to back on the free list (nothing when it is not a pooled record in use).
void ImpactDetails_ReturnToFreeList(CImpactDetails** slot);
// An owner that goes away gives its record back and its slot is cleared, so no later reuse writes through
// it.
void ImpactDetails_Release(CImpactDetails** slot);
// Revert moves: each checks that the entry is at the expected end of the used list; if not, one dump and
// nothing changes. Both answer whether they moved it.
bool ImpactDetails_MoveLastToFront(ImpactDetailsPoolEntry* entry);
bool ImpactDetails_MoveFirstToBack(ImpactDetailsPoolEntry* entry);
// Files a content-change revert event for the slot's record (its bytes now).
void ImpactDetails_AnnounceChange(CImpactDetails** slot);
// The part's own record (made with the part, never pooled), acquired first: in a networked race a record not
// yet acquired at this mechanics time is announced as about to change, so a rewind puts it back. The part's
// slot is the owner of that event: the part's destructor takes it out of the history.
CImpactDetails* VehiclePart_GetImpactDetails(CVehiclePart* part);
// Counts and the used list in order (front: taken longest ago), for checks.
int ImpactDetails_FreeCount();
int ImpactDetails_UsedCount();
CImpactDetails** ImpactDetails_UsedOwner(int index);
const CImpactDetails* ImpactDetails_UsedRecord(int index);
ImpactDetailsPoolEntry* ImpactDetails_UsedEntry(int index);

// ---- Recording hits ---------------------------------------------------------------------------------------

bool ImpactDetails_Update(CImpactDetails* record, QV::Lump* target, std::uint8_t kind, QV::Lump* attacker,
                          const CImpactDetails* inherit_from, float blame, float force, const qvV3* direction,
                          const ImpactZone* attacker_zone, const ImpactZone* target_zone, std::uint8_t flag,
                          std::int32_t window);
bool ImpactDetails_RegisterHit(CImpactDetails* record, QV::Lump* target, CVehicle* attacker_vehicle,
                               const ImpactZone* target_zone, const qvV3* zone_point, float force,
                               const qvV3* direction, float blame, std::uint8_t flag, std::int32_t window);
void ImpactDetails_RecordLumpHit(CImpactDetails* record, float force, QV::Lump* target, QV::Lump* attacker_lump,
                                 const qvV3* direction);
void ImpactDetails_RecordPedHit(CImpactDetails* record, float force, QV::Lump* target, IImpactOwner* ped);
// The vehicle becomes the record's last hitter now, for the window (ms), not to blame (a death it set off
// some time before: the record's other fields stay).
void ImpactDetails_SetLastHitter(CImpactDetails* record, CVehicle* vehicle, std::int32_t window);
void ImpactDetails_RecordObjectHit(CImpactDetails* record, float force, QV::Lump* target, qvDynSimpleObject* object);
// A hit raised by a script or a cheat: its attacker becomes the last hitter of the vehicle hit (or of the
// accessory lump hit) for the default window. A hit without an attacker or a target does nothing.
void ImpactDetails_ApplyPendingHit(const VehiclePendingHit& hit);

// ---- Queries ----------------------------------------------------------------------------------------------

// The attacker while the hit is younger than the window and the blame is at most 0 (else null); the
// record's own window either way.
CVehicle* ImpactDetails_GetRecentAttacker(const CImpactDetails* record, std::int32_t* window);
// The stored blame decoded (-1..1).
float ImpactDetails_GetBlame(const CImpactDetails* record);
// The record's owner was hit within the window (0: the record's own window) with a blame below 0 (strict)
// or at most 0.
bool ImpactDetails_WasRecentVictim(const CImpactDetails* record, bool strict, std::int32_t window);
CImpactDetails* ImpactDetails_GetForLump(QV::Lump* lump);
QV::Lump* ImpactDetails_GetAttackerLump(const CImpactDetails* record);
std::uint8_t ImpactDetails_GetKind(const CImpactDetails* record);
std::int32_t ImpactDetails_GetTime(const CImpactDetails* record);
float ImpactDetails_GetForce(const CImpactDetails* record);
bool ImpactDetails_IsFlagged(const CImpactDetails* record);
IVehicleOwner* ImpactDetails_GetAttackerPlayer(const CImpactDetails* record);
qvV3 ImpactDetails_GetTargetDirection(const CImpactDetails* record);
qvV3 ImpactDetails_GetAttackerDirection(const CImpactDetails* record);
void ImpactDetails_Clear(CImpactDetails* record);

// ---- Wire form, state streams and checksum ----------------------------------------------------------------

// The 40 bytes with the attacker vehicle as its main lump's identifier and a lump attacker object (kinds 1
// and 4) as its lump's identifier (0 for none, and for a ped).
ImpactWire ImpactDetails_ToWire(const CImpactDetails& record);
// The record from its wire form; identifiers are turned back by lump lookup (none when nothing matches).
CImpactDetails ImpactDetails_FromWire(const ImpactWire& wire);
// Writes the wire form (a ped attacker object is cleared in the record first).
void ImpactDetails_WriteState(CImpactDetails* record, std::uint8_t* out);
void ImpactDetails_ReadState(CImpactDetails* record, const std::uint8_t* in);
// The lump of an identifier from a state stream (a body's identifier); null when nothing matches.
QV::Lump* ImpactDetails_FindLumpById(std::uint32_t id);

// Folds a lump's record into the network diagnostics checksum (FNV-1 over the wire form).
class CImpactDetailsChecksum : public qvIDynNetDiagnosticsChecksumMunge {
public:
    void Munge(std::uint32_t* checksum, const void* object, std::uint8_t* copy, int copy_length) override;
};
// The one checksum instance (installed while a pool exists).
CImpactDetailsChecksum* ImpactDetails_Checksum();
// FNV-1 over the bytes (multiply, then XOR each byte).
std::uint32_t ImpactDetails_FoldWire(std::uint32_t checksum, const ImpactWire& wire);

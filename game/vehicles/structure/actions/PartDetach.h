// Turning a part loose: its lump leaves the car's lump tree for the world, its body (prepared from the
// part and all that moves with it) joins the dynamics world with the car's motion, and the car is told.
// And the way back: the lump handed back to the car, its body out of the world.
//
// Threads: the game-update thread. Part_Detach holds the structure body lock (one process-wide lock,
// Vehicles_GetShared().structureBodyLock) from the moment it touches the part's body to its end, and
// releases it on every exit.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_BodyStateFlags.h"

class CCarStructure;
class CVehiclePart;
namespace QV {
class Lump;
}
struct qvPhysicsObject;

// The dynamics flag word a loose piece's body (a part, a tyre, a track section) joins the world with, in a
// networked race (its state recorded) and otherwise.
inline constexpr std::uint32_t kLoosePartMaskLocal =
    kQvPhysMovesByVelocity | kQvPhysTurnsByOmega | kQvPhysTorqueFree | kQvPhysGameBit200 | kQvPhysGameBit400 |
    kQvPhysDynamic | kQvPhysContactReports | kQvPhysWakeOnForce | kQvPhysPlaceBetweenSteps | kQvPhysAlwaysRunPasses |
    kQvPhysMarkController | kQvPhysGameBit80000;
inline constexpr std::uint32_t kLoosePartMaskNetworked = kLoosePartMaskLocal | kQvPhysRecordState;
static_assert(kLoosePartMaskLocal == 0xD7E07 && kLoosePartMaskNetworked == 0xDFE07);
// The lump category byte of a detached part's body.
inline constexpr std::uint8_t kLoosePartCategory = 34;
// The detach modes: 1 may become lasting debris, 2 must not (put to rest at once).
inline constexpr std::int32_t kDetachMode_Debris = 1;
inline constexpr std::int32_t kDetachMode_ShortLived = 2;
// Every dynamics flag of a body leaving the world is kept but the recording bit.
inline constexpr std::uint32_t kReturnedBodyKeptFlags = ~kQvPhysRecordState;
static_assert(kReturnedBodyKeptFlags == 0xFFFF7FFFu);

// False (nothing changed) while the part or an ancestor is already loose in live play, or when the body
// cannot be prepared; otherwise the part is a loose body in the world.
bool Part_Detach(CVehiclePart* part, const qvV3* position, const qvV3* velocity, float severity, bool reuse_shape,
                 std::int32_t mode);
// The part that hangs on an active joint at or above the parent (always-jointed ones included) rebuilds
// its body shape: a part that came off or went back changes what that body carries.
void Part_RebuildJointedHolderShape(CVehiclePart* parent);
// The lump becomes a free body at the matrix (world-absolute, its body at the same place).
void Part_MakeLumpFree(CCarStructure* structure, QV::Lump* lump, const qvM34& matrix);
// The lump goes back under the part's attachment lump, its body out of the world (collision flags kept but
// 0x8000); its shape reference dropped unless kept; the lump placed by the matrix when one is given.
void Part_ReturnLumpToVehicle(CVehiclePart* part, const qvM34* matrix, bool keep_shape);

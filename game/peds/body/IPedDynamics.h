// IPedDynamics: what a ped (or a vehicle's graphical driver) asks of its body's dynamics instance: going
// rag-doll and back, the body's masks and blood, and its pieces. CPedDynamicsInstance implements it.
//
// Threads: the game-update thread; GoRagDoll and EndRagDoll take the global ped lock.
#pragma once

#include <cstdint>

class CPedType;

namespace QV {
class Lump;
}

class IPedDynamics {
public:
    virtual ~IPedDynamics() = default;

    // The body becomes a rag-doll (its limbs jointed pieces) when the ped pieces' pool has room.
    virtual void GoRagDoll(bool wake) = 0;
    // The body leaves the spatial index and loses its active bit.
    virtual void RemoveFromScene() = 0;
    // Back to the animated body; the answer is the figure's SetRagDoll(false).
    virtual int EndRagDoll() = 0;
    // The body's impact-details record (created unless existingOnly); null while none is kept.
    virtual void* GetImpactDetails(bool existingOnly) = 0;
    virtual CPedType* GetPedType() = 0;
    // The 64-bit mask of the bones the body still shows.
    virtual std::uint64_t* GetBodyMask() = 0;
    virtual void* GetBloodEffects() = 0;
    virtual void* GetProps() = 0;
    // The blood loss rate becomes percent of the current rate (fromCurrent) or of the type's base rate.
    virtual void ScaleBloodLoss(float percent, bool fromCurrent) = 0;
    // A limb is gone, or the body is a rag-doll.
    virtual bool IsRagDollOrMaimed() = 0;
    virtual QV::Lump* GetLowerHalf() = 0;
    // The limb piece whose collision is being handled, null outside that handling.
    virtual QV::Lump* GetCollidingLimb() = 0;
};

// IPedBrain: what a pedestrian's brain offers the ped, its animation manager, its freeze policy and the
// scripts: the behaviour state (an animation type number, -1 for none), the state requested from outside,
// the scared timer, the target, origin, direction and facing it plans with, and the ped events it raises.
//
// Threads: the thread that steps the peds.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CPed;
namespace QV {
class Lump;
}

class IPedBrain {
public:
    virtual ~IPedBrain() = default;

    virtual void Attach(CPed* ped) = 0;
    virtual void Think(int a, int b, bool* newTarget) = 0;
    virtual int Update(int lowLevelState, bool restart, bool* ignored, int a, int b) = 0;
    // A body at rest: the lump has no physics object, or its physics object is frozen.
    virtual bool IsBodyAtRest(const QV::Lump* lump) const = 0;
    virtual int GetState() const = 0;
    virtual void SetState(int state, int unused) = 0;
    virtual int RaisePedEvent(int type, const qvV3* position, float lifetime) = 0;
    virtual int TakeRequestedState() = 0;
    virtual void RequestState(int state, bool keep) = 0;
    virtual bool RequestStateByName(const char* name, bool keep) = 0;
    virtual bool RequestStateIfDefined(int state, bool keep) = 0;
    virtual void SetKeepRequest(bool keep) = 0;
    virtual bool HasRequestedState() const = 0;
    virtual bool CheckScared() = 0;
    virtual qvV3* GetTarget() = 0;
    virtual qvV3* GetOrigin() = 0;
    virtual void AdjustAnimationType(int* type) = 0;
    virtual qvV3* GetDirection() = 0;
    virtual void SetDirection(const qvV3& direction) = 0;
    virtual qvV3* GetFacing() = 0;
    virtual void SetFacing(const qvV3& facing) = 0;
    virtual void FacingFromDirection() = 0;
    virtual bool IsScared() = 0;
};

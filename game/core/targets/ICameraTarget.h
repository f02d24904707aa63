// ICameraTarget: what a game camera asks of the object it follows (a vehicle, a pedestrian, an
// accessory). The cameras own the interface; the followed objects implement it and sit below the
// cameras, so it lives in the lowest game library.
//
// The operations are in a fixed order (the cameras call them by name, the order documents the face).
// Out parameters are written only when the operation says it answers; a "false" answer leaves them as
// the operation describes.
//
// Threads: the game-update thread, between mechanics steps.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
struct qvPhysicsObject;

// What a followed object tells its chase camera about itself (a vehicle: its car-lot record).
class ITargetSpecificCameraDetails {
public:
    virtual ~ITargetSpecificCameraDetails() = default;
    // The chase camera's distance fraction, in percent, when the player has not chosen one.
    virtual float GetCameraDistance() const = 0;
    // Degrees added to the chase camera's pitch.
    virtual float GetCameraExtraTiltAngle() const = 0;
};

class ICameraTarget {
public:
    virtual ~ICameraTarget() = default;

    virtual void GetMatrix(qvM34* out) = 0;               // the object's world matrix
    virtual void GetBounds(float out[6]) = 0;             // two corners, minimum first
    virtual void GetPosition(qvV3* out) = 0;              // a fixed body point in world space
    virtual void GetVelocity(qvV3* out) = 0;
    virtual void GetAngularVelocity(qvV3* out) = 0;       // in the body's own axes
    virtual bool IsExternallyMoved() = 0;
    virtual bool IsBraking() = 0;
    virtual bool IsAccelerating() = 0;
    virtual int TakeWasPlaced() = 0;                      // returns and clears the "just placed" mark
    virtual bool GetWaterFlag() = 0;
    virtual qvPhysicsObject* GetWaterPlane() = 0;         // the body whose water plane the camera reads
    // Three words kept by the target: a point in its own axes (three floats) that the chase camera frames.
    virtual const std::uint32_t* GetCameraAnchor() = 0;
    virtual void GetLookPivot(qvV3* out) = 0;             // in the body's own axes
    virtual bool IsRocking() = 0;
    virtual bool UsesOwnUp() = 0;
    virtual bool GetGroundNormal(qvV3* out) = 0;
    virtual bool GetCameraOffsets(float* distance, float* tilt) = 0;
    virtual void SetBodyVisible(bool visible) = 0;
    virtual const char* GetName() = 0;
    virtual const ITargetSpecificCameraDetails* GetCameraDetails() = 0;  // null when the target has none
    virtual int GetOwnerNumber() = 0;
    virtual QV::Lump* GetLump() = 0;
    virtual float GetWaterValue() = 0;
    virtual bool GetInCarPosition(qvV3* out) = 0;
    // The in-car camera's calls: the camera lump placed at the thrown driver while the driver was thrown
    // out a moment ago, and the camera's position handed to the driver figures. Nothing by default.
    virtual void ApplyEjectView(QV::Lump*) {}
    virtual void SetViewerPosition(const qvV3*) {}
    virtual void SetDriverAnimation(int state) = 0;
    virtual void AttachToDriver(QV::Lump* lump) = 0;
    virtual void ResetDriverAnimation() = 0;
    virtual int GetWheelsOnGround() = 0;
};
